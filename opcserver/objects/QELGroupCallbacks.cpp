// The group's subscription: due times of the data-change check and the keep-alive, the
// steps the server's periodic-callback thread runs, the sending through the callback
// link, and the fan-out of IOPCDataCallback to the connected sinks.
#include "opcserver/objects/QELGroup.h"

#include "foundation/com/HResultTrap.h"
#include "foundation/sync/SynCriticalSectionLock.h"
#include "foundation/time/TickClock.h"
#include "opcserver/base/OPCUtilsBase.h"
#include "opcserver/objects/AbstractGroupServer.h"
#include "opcserver/objects/QELItem.h"
#include "opcserver/objects/QELTransaction.h"
#include "opcserver/runtime/QELComponent.h"
#include "platform/ComVariant.h"
#include "platform/ExceptionBarrier.h"
#include "platform/InvalidArgException.h"

#include <mutex>

// The vector's data() is handed out as VARIANT*, which only works when the two types have the same
// layout size.
static_assert(sizeof(CComVariant) == sizeof(VARIANT), "callback arrays pass CComVariant arrays as VARIANT arrays");

// The five parallel arrays of one data-change callback, in the item set's order; the
// values are cleared with the arrays.
class CQELGroup::CCallbackArrays
{
public:
    // Every array is refilled with count defaults, so nothing from an earlier use survives.
    void Resize(DWORD count)
    {
        clientHandles.assign(count, 0);
        errors.assign(count, S_OK);
        values.assign(count, CComVariant());
        timeStamps.assign(count, FILETIME{});
        qualities.assign(count, 0);
    }
    // Shrinks all five arrays together to the number of entries actually filled.
    void Truncate(DWORD count)
    {
        clientHandles.resize(count);
        errors.resize(count);
        values.resize(count);
        timeStamps.resize(count);
        qualities.resize(count);
    }
    // Uses the client-handle array as the count for all five, which Resize and Truncate keep the
    // same length.
    DWORD Count() const { return static_cast<DWORD>(clientHandles.size()); }

    std::vector<OPCHANDLE> clientHandles;
    std::vector<HRESULT> errors;
    std::vector<CComVariant> values;
    std::vector<FILETIME> timeStamps;
    std::vector<WORD> qualities;
};

// Due times -----------------------------------------------------------------------------

void CQELGroup::SetLastUpdateTick(LONGLONG time)
{
    const LONGLONG old = m_lastUpdateTick;
    // An unchanged value triggers no recompute.
    if (old == time)
        return;
    m_lastUpdateTick = time;
    OnLastUpdateTickChanged(old);
}

void CQELGroup::SetLastCallbackTick(LONGLONG time)
{
    const LONGLONG old = m_lastCallbackTick;
    if (old == time)
        return;
    m_lastCallbackTick = time;
    OnLastCallbackTickChanged(old);
}

void CQELGroup::OnLastUpdateTickChanged(LONGLONG)
{
    RecomputeUpdateDueTime();
}

void CQELGroup::OnLastCallbackTickChanged(LONGLONG)
{
    RecomputeKeepAliveDueTime();
}

// Example: last update at 1000 with a period of 500 makes the check due at 1500; with no update
// yet it is due FirstCheckDelay from now, and with no effective period it is never due.
void CQELGroup::RecomputeUpdateDueTime()
{
    if (m_effectivePeriod == NoEffectivePeriod)
        SetUpdateDueTime(NeverDue);
    else if (m_lastUpdateTick != NoCallbackTime)
        SetUpdateDueTime(m_lastUpdateTick + m_effectivePeriod);
    else
        SetUpdateDueTime(GetTickCount64Plus() + FirstCheckDelay);
}

void CQELGroup::RecomputeKeepAliveDueTime()
{
    // Example: last callback at 2000 with a keep-alive of 10000 makes it due at 12000; a zero
    // keep-alive or an inactive group makes it never due.
    if (m_keepAliveTime == 0 || !m_active)
        SetKeepAliveDueTime(NeverDue);
    else if (m_lastCallbackTick != NoCallbackTime)
        SetKeepAliveDueTime(m_lastCallbackTick + m_keepAliveTime);
    else
        SetKeepAliveDueTime(GetTickCount64Plus() + m_keepAliveTime);
}

void CQELGroup::SetUpdateDueTime(LONGLONG time)
{
    // The exchange stores the new value and returns the old one in a single atomic step, so the
    // server is told only when the value actually changes.
    const LONGLONG old = m_updateDue.exchange(time);
    if (old != time)
        OnUpdateDueChanged(old);
}

void CQELGroup::SetKeepAliveDueTime(LONGLONG time)
{
    const LONGLONG old = m_keepAliveDue.exchange(time);
    if (old != time)
        OnKeepAliveDueChanged(old);
}

void CQELGroup::OnUpdateDueChanged(LONGLONG)
{
    // A removed group's server may be gone.
    if (!m_removed && m_server != nullptr)
        m_server->OnGroupUpdateDueChanged(this);
}

void CQELGroup::OnKeepAliveDueChanged(LONGLONG)
{
    if (!m_removed && m_server != nullptr)
        m_server->OnGroupKeepAliveDueChanged(this);
}

// The periodic steps ----------------------------------------------------------------------

void CQELGroup::RunDataChangeCallback()
{
    CCallbackArrays arrays;
    HRESULT masterQuality = S_OK;
    HRESULT masterError = S_OK;
    {
        // The collecting and the tick updates happen under the lock; the sending below happens
        // after it is released.
        ObjectLock lock(this);
        if (m_removed)
            return;
        const LONGLONG now = GetTickCount64Plus();
        // Set on every check, even when nothing is sent, so the next check falls one period after
        // this one.
        SetLastUpdateTick(now);
        if (!CollectChangedValues(arrays))
            return;
        // Set only when something is sent, which also pushes the keep-alive back.
        SetLastCallbackTick(now);
        // Any bad quality makes the master quality S_FALSE, and any error that is not S_OK makes
        // the master error S_FALSE.
        for (DWORD i = 0; i < arrays.Count(); ++i)
        {
            if (!IsQualityGood(arrays.qualities[i]))
                masterQuality = S_FALSE;
            if (arrays.errors[i] != S_OK)
                masterError = S_FALSE;
        }
        if (m_server != nullptr && m_component != nullptr)
            m_server->SetStatusLastUpdateTime(m_component->GetCurrentTime());
    }
    // Sent with transaction ID 0 and without the object lock.
    SendDataChange(0, masterQuality, masterError, arrays.Count(), arrays.clientHandles.data(), arrays.values.data(),
                   arrays.qualities.data(), arrays.timeStamps.data(), arrays.errors.data());
}

// Works in two passes: the first counts the active items whose UpdateLastValue reports a new
// value, the second takes those values into arrays sized for that count.
bool CQELGroup::CollectChangedValues(CCallbackArrays& arrays)
{
    // Disabled callbacks, an inactive group or no sink mean no callback, and UpdateLastValue is
    // never called.
    if (!m_callbacksEnabled || !m_active || !HasConnectedSink())
        return false;
    ObjectLock lock(this);
    DWORD count = 0;
    POSITION position = m_items.GetStartPosition();
    while (position != nullptr)
    {
        CQELItem* item = m_items.GetNext(position);
        if (item->IsActive() && item->UpdateLastValue())
            ++count;
    }
    // Gives up the rest of the time slice; the enabled flag is checked again afterwards.
    Sleep(0);
    if (!m_callbacksEnabled || count == 0)
        return false;
    arrays.Resize(count);
    DWORD filled = 0;
    position = m_items.GetStartPosition();
    while (position != nullptr)
    {
        CQELItem* item = m_items.GetNext(position);
        if (!item->IsActive())
            continue;
        CVTQ vtq;
        HRESULT error = S_OK;
        // Items with no value to take are skipped, which can leave filled below count.
        if (!item->TakeLastValue(false, vtq, error))
            continue;
        // Throws rather than write past the arrays sized by the first pass.
        EnsureArgument(filled < count);
        arrays.clientHandles[filled] = item->GetClientHandle();
        const HRESULT copied = arrays.values[filled].Copy(&vtq.GetValue());
        // A failed copy replaces the item's own error with the copy's HRESULT.
        arrays.errors[filled] = FAILED(copied) ? copied : error;
        arrays.qualities[filled] = vtq.GetQuality();
        arrays.timeStamps[filled] = vtq.GetTimeStamp();
        ++filled;
    }
    // Drops the entries the second pass did not fill.
    arrays.Truncate(filled);
    return true;
}

void CQELGroup::RunKeepAliveCallback()
{
    {
        ObjectLock lock(this);
        if (m_removed)
            return;
        // The callback tick is moved forward even for an inactive group, before the active check.
        SetLastCallbackTick(GetTickCount64Plus());
        if (!m_active)
            return;
    }
    // An OnDataChange without items; the arrays hold one zeroed entry.
    CCallbackArrays arrays;
    // One entry keeps every data() pointer non-null while the count sent is 0.
    arrays.Resize(1);
    SendDataChange(0, S_OK, S_OK, 0, arrays.clientHandles.data(), arrays.values.data(), arrays.qualities.data(),
                   arrays.timeStamps.data(), arrays.errors.data());
}

// Sending ------------------------------------------------------------------------------------

HRESULT CQELGroup::GetDataCallback(IOPCDataCallback** callback)
{
    // The output starts null, and with no callback link the call succeeds without one.
    EnsureArgument(callback != nullptr);
    *callback = nullptr;
    // The link is read and queried under its own lock.
    CSynCriticalSectionLock lock(&m_callbackLinkLock);
    if (!m_callbackLink)
        return S_OK;
    return m_callbackLink->QueryInterface(IID_IOPCDataCallback, reinterpret_cast<void**>(callback));
}

bool CQELGroup::HasConnectedSink()
{
    // True when any slot of the sink vector is non-null.
    std::lock_guard<std::mutex> lock(m_sinkLock);
    for (size_t i = 0; i < m_vec.GetSize(); ++i)
        if (m_vec.GetAt(i) != nullptr)
            return true;
    return false;
}

void CQELGroup::SendDataChange(DWORD transactionID, HRESULT masterQuality, HRESULT masterError, DWORD count,
                               OPCHANDLE* clientHandles, VARIANT* values, WORD* qualities, FILETIME* timeStamps,
                               HRESULT* errors)
{
    // Values are cleared according to quality and error before sending; write and cancel
    // completions carry no values.
    ClearBadValues(count, qualities, values, errors);
    CComPtr<IOPCDataCallback> callback;
    // The result is ignored: a failed query leaves the pointer null, and nothing is sent.
    GetDataCallback(&callback);
    if (callback)
        callback->OnDataChange(transactionID, m_clientHandle, masterQuality, masterError, count, clientHandles, values,
                               qualities, timeStamps, errors);
}

void CQELGroup::SendReadComplete(DWORD transactionID, HRESULT masterQuality, HRESULT masterError, DWORD count,
                                 OPCHANDLE* clientHandles, VARIANT* values, WORD* qualities, FILETIME* timeStamps,
                                 HRESULT* errors)
{
    ClearBadValues(count, qualities, values, errors);
    CComPtr<IOPCDataCallback> callback;
    GetDataCallback(&callback);
    if (callback)
        callback->OnReadComplete(transactionID, m_clientHandle, masterQuality, masterError, count, clientHandles,
                                 values, qualities, timeStamps, errors);
}

void CQELGroup::SendWriteComplete(DWORD transactionID, HRESULT masterError, DWORD count, OPCHANDLE* clientHandles,
                                  HRESULT* errors)
{
    CComPtr<IOPCDataCallback> callback;
    GetDataCallback(&callback);
    if (callback)
        callback->OnWriteComplete(transactionID, m_clientHandle, masterError, count, clientHandles, errors);
}

void CQELGroup::SendCancelComplete(DWORD transactionID)
{
    CComPtr<IOPCDataCallback> callback;
    GetDataCallback(&callback);
    if (callback)
        callback->OnCancelComplete(transactionID, m_clientHandle);
}

void CQELGroup::SendTransactionComplete(int kind, DWORD transactionID, HRESULT masterQuality, HRESULT masterError,
                                        DWORD count, OPCHANDLE* clientHandles, VARIANT* values, WORD* qualities,
                                        FILETIME* timeStamps, HRESULT* errors)
{
    // A refresh completes as an OnDataChange that carries its transaction ID, while the periodic
    // callback sends 0.
    switch (kind)
    {
    case TransactionRead:
        SendReadComplete(transactionID, masterQuality, masterError, count, clientHandles, values, qualities,
                         timeStamps, errors);
        break;
    case TransactionWrite:
        SendWriteComplete(transactionID, masterError, count, clientHandles, errors);
        break;
    case TransactionRefresh:
        SendDataChange(transactionID, masterQuality, masterError, count, clientHandles, values, qualities, timeStamps,
                       errors);
        break;
    default:
        // Any other kind throws.
        ThrowInvalidArgException();
    }
}

// IOPCDataCallback: the fan-out -----------------------------------------------------------------

template <class Send>
HRESULT CQELGroup::FanOut(Send send)
{
    // A snapshot, so that a sink may advise or unadvise from within its callback.
    std::vector<CComPtr<IUnknown>> sinks;
    {
        // The sinks are copied and referenced under the lock, and called only after it is
        // released.
        std::lock_guard<std::mutex> lock(m_sinkLock);
        for (size_t i = 0; i < m_vec.GetSize(); ++i)
            if (IUnknown* sink = m_vec.GetAt(i))
                sinks.emplace_back(sink);
    }
    for (CComPtr<IUnknown>& sink : sinks)
    {
        CComPtr<IOPCDataCallback> callback;
        // Sinks without IOPCDataCallback are skipped.
        if (SUCCEEDED(sink->QueryInterface(IID_IOPCDataCallback, reinterpret_cast<void**>(&callback))))
            send(callback.Get());
    }
    // S_OK whatever the sinks return.
    return S_OK;
}

STDMETHODIMP CQELGroup::OnDataChange(DWORD dwTransid, OPCHANDLE hGroup, HRESULT hrMasterquality,
                                     HRESULT hrMastererror, DWORD dwCount, OPCHANDLE* phClientItems,
                                     VARIANT* pvValues, WORD* pwQualities, FILETIME* pftTimeStamps, HRESULT* pErrors)
{
    return ExceptionBarrier([&]() -> HRESULT {
        // Passes every argument through unchanged to each sink.
        return FanOut([&](IOPCDataCallback* sink) {
            sink->OnDataChange(dwTransid, hGroup, hrMasterquality, hrMastererror, dwCount, phClientItems, pvValues,
                               pwQualities, pftTimeStamps, pErrors);
        });
    });
}

STDMETHODIMP CQELGroup::OnReadComplete(DWORD dwTransid, OPCHANDLE hGroup, HRESULT hrMasterquality,
                                       HRESULT hrMastererror, DWORD dwCount, OPCHANDLE* phClientItems,
                                       VARIANT* pvValues, WORD* pwQualities, FILETIME* pftTimeStamps,
                                       HRESULT* pErrors)
{
    return ExceptionBarrier([&]() -> HRESULT {
        return FanOut([&](IOPCDataCallback* sink) {
            sink->OnReadComplete(dwTransid, hGroup, hrMasterquality, hrMastererror, dwCount, phClientItems, pvValues,
                                 pwQualities, pftTimeStamps, pErrors);
        });
    });
}

STDMETHODIMP CQELGroup::OnWriteComplete(DWORD dwTransid, OPCHANDLE hGroup, HRESULT hrMastererr, DWORD dwCount,
                                        OPCHANDLE* pClienthandles, HRESULT* pErrors)
{
    return ExceptionBarrier([&]() -> HRESULT {
        return FanOut([&](IOPCDataCallback* sink) {
            sink->OnWriteComplete(dwTransid, hGroup, hrMastererr, dwCount, pClienthandles, pErrors);
        });
    });
}

STDMETHODIMP CQELGroup::OnCancelComplete(DWORD dwTransid, OPCHANDLE hGroup)
{
    return ExceptionBarrier([&]() -> HRESULT {
        return FanOut([&](IOPCDataCallback* sink) { sink->OnCancelComplete(dwTransid, hGroup); });
    });
}

// IConnectionPointContainer ---------------------------------------------------------------------

STDMETHODIMP CQELGroup::EnumConnectionPoints(IEnumConnectionPoints** ppEnum)
{
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (ppEnum != nullptr)
            *ppEnum = nullptr;
        // Unlike FindConnectionPoint, a null output pointer gives E_FAIL here, the same as a
        // removed group.
        if (m_removed || ppEnum == nullptr)
            return CHECK_HRESULT(E_FAIL);
        return IConnectionPointContainerImpl<CQELGroup>::EnumConnectionPoints(ppEnum);
    });
}

STDMETHODIMP CQELGroup::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP)
{
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (ppCP != nullptr)
            *ppCP = nullptr;
        // The removed check comes before the null check, which gives E_INVALIDARG.
        if (m_removed)
            return CHECK_HRESULT(E_FAIL);
        if (ppCP == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        return IConnectionPointContainerImpl<CQELGroup>::FindConnectionPoint(riid, ppCP);
    });
}
