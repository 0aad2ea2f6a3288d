/*
 * Runs one group read, write or refresh as a batch of per-item requests. Prepare builds one record
 * per client handle by checking the item, its access rights and, for writes, the given value, time
 * stamp and quality. An item that fails a check keeps server handle 0 and takes no further part.
 * Start checks the leaf of every valid item, then submits one request each and counts them as
 * outstanding. CompleteRequest stores each answer and reports when the count reaches zero, and
 * Cancel zeroes the count. The getters then read the records, converting each value to its item's
 * requested type.
 */
#include "opcserver/objects/QELTransaction.h"

#include "foundation/com/HResultConventions.h"
#include "foundation/sync/SynCriticalSectionLock.h"
#include "foundation/time/TickClock.h"
#include "idl/OpcError.h"
#include "opcserver/base/OPCErrorTexts.h"
#include "opcserver/base/OPCUtils.h"
#include "opcserver/objects/QELGroup.h"
#include "opcserver/objects/QELItem.h"
#include "opcserver/runtime/IORequest.h"
#include "opcserver/runtime/IOResponse.h"
#include "opcserver/runtime/QELLeaf.h"
#include "platform/ExceptionBarrier.h"
#include "platform/InvalidArgException.h"

namespace
{
// Good quality needs both bits of this mask set; a quality with only one of them set is not good.
constexpr WORD GoodQualityMask = 0xC0;

// Max age 0 or a missing last value sends the item to the device, and this is checked before
// MaxAgeNever. Otherwise the last value is stale once now reaches lastValueTime + maxAge. With
// maxAge 1000 and lastValueTime 5000, now 5999 uses the last value and now 6000 goes to the
// device.
bool NeedsDevice(DWORD maxAge, LONGLONG lastValueTime, LONGLONG now)
{
    if (maxAge == 0 || lastValueTime == NoLastValueTime)
        return true;
    if (maxAge == MaxAgeNever)
        return false;
    return now >= lastValueTime + static_cast<LONGLONG>(maxAge);
}
}

CQELTransaction::CQELTransaction(CQELGroup* group) : m_group(group)
{
    EnsureArgument(group != nullptr);
}

CQELTransaction::~CQELTransaction()
{
    // This is only reported to the debugger output; nothing is withdrawn or waited for.
    if (m_outstanding != 0)
        OutputDebugStringA("CQELTransaction destroyed with requests outstanding\n");
}

bool CQELTransaction::IsComplete()
{
    CSynCriticalSectionLock lock(&m_lock);
    return m_outstanding == 0;
}

const CQELTransaction::CItemRecord& CQELTransaction::ItemAt(DWORD index) const
{
    // An index past the records raises CInvalidArgException, which each per-item getter inherits.
    EnsureArgument(index < m_items.size());
    return m_items[index];
}

DWORD CQELTransaction::GetItemServerHandle(DWORD index) const
{
    return ItemAt(index).serverHandle;
}

DWORD CQELTransaction::GetItemClientHandle(DWORD index) const
{
    return ItemAt(index).clientHandle;
}

BYTE CQELTransaction::GetItemFlags(DWORD index) const
{
    return ItemAt(index).flags;
}

HRESULT CQELTransaction::GetItemError(DWORD index) const
{
    return ItemAt(index).error;
}

void CQELTransaction::GetItemResult(DWORD index, CVTQ& vtq, HRESULT& error) const
{
    const CItemRecord& record = ItemAt(index);
    error = record.error;
    // The stored value, time stamp and quality are handed out even for a failed item; only a
    // successful item is converted.
    vtq.Set(record.value, record.timeStamp, record.quality);
    if (FAILED(error))
        return;
    EnsureArgument(record.leaf != nullptr);
    HRESULT conversion = S_OK;
    record.leaf->ConvertToRequestedType(record.requestedType, vtq, conversion);
    // A conversion failure is merged into the item's error with CombineHResults rather than
    // replacing it.
    error = CombineHResults(error, conversion);
}

void CQELTransaction::GetItemState(DWORD index, OPCITEMSTATE* state, HRESULT& error) const
{
    CVTQ vtq;
    GetItemResult(index, vtq, error);
    // The state is filled even for a failed item, and a failure to fill replaces the item's error.
    const HRESULT fill = FillOPCITEMSTATE(state, ItemAt(index).clientHandle, vtq);
    if (FAILED(fill))
        error = fill;
}

void CQELTransaction::GetResults(CResults& results) const
{
    results.kind = m_kind;
    results.clientTransactionID = m_clientTransactionID;
    // Both masters are computed over all records, including those that take no part.
    results.masterQuality = GetMasterQuality();
    results.masterError = GetMasterError();
    DWORD count = 0;
    // Only records with a server handle are counted. With three items where the second was
    // invalid, count is 2, and items 0 and 2 fill slots 0 and 1.
    for (const CItemRecord& record : m_items)
        if (record.serverHandle != 0)
            ++count;
    results.clientHandles.assign(count, 0);
    results.values.assign(count, CComVariant());
    results.qualities.assign(count, 0);
    results.timeStamps.assign(count, FILETIME{});
    results.errors.assign(count, S_OK);
    DWORD next = 0;
    for (DWORD i = 0; i < m_items.size(); ++i)
    {
        if (m_items[i].serverHandle == 0)
            continue;
        results.clientHandles[next] = m_items[i].clientHandle;
        HRESULT& error = results.errors[next];
        // What fails for one item (a conversion that raises, a value that cannot be
        // copied) fails that item alone: the callback still reaches the client.
        CVTQ vtq;
        bool failedHere = false;
        try
        {
            GetItemResult(i, vtq, error);
        }
        catch (...)
        {
            error = HResultFromCurrentException();
            failedHere = true;
        }
        // The value is copied only when GetItemResult did not raise, so a raised failure leaves
        // the slot's empty variant.
        if (!failedHere && FAILED(results.values[next].Copy(&vtq.GetValue())))
        {
            error = E_OUTOFMEMORY;
            failedHere = true;
        }
        if (failedHere)
        {
            // Failed here, with no value and quality 0: the masters count it too.
            results.masterError = S_FALSE;
            results.masterQuality = S_FALSE;
        }
        else
        {
            // A failed slot keeps the zero FILETIME and quality 0 from the assign calls above.
            results.timeStamps[next] = vtq.GetTimeStamp();
            results.qualities[next] = vtq.GetQuality();
        }
        ++next;
    }
}

HRESULT CQELTransaction::GetMasterError() const
{
    for (const CItemRecord& record : m_items)
        if (FAILED(record.error))
            return S_FALSE;
    return S_OK;
}

HRESULT CQELTransaction::GetMasterQuality() const
{
    for (const CItemRecord& record : m_items)
        if ((record.quality & GoodQualityMask) != GoodQualityMask)
            return S_FALSE;
    return S_OK;
}

bool CQELTransaction::Cancel()
{
    CSynCriticalSectionLock lock(&m_lock);
    if (m_outstanding == 0)
        return false;
    // Only the count is cleared, so later answers are refused by CompleteRequest. Each unanswered
    // record keeps the QELErrorTransactionTimeout that Start gave it.
    m_outstanding = 0;
    return true;
}

void CQELTransaction::Prepare(int kind, DWORD maxAge, DWORD count, const OPCHANDLE* serverHandles,
                              const DWORD* maxAges, const VARIANT* values, const OPCITEMVQT* vqts)
{
    // The records are rebuilt from scratch, so a second Prepare discards earlier records and
    // results.
    EnsureArgument(kind >= TransactionRead && kind <= TransactionRefresh);
    EnsureArgument(count == 0 || serverHandles != nullptr);
    m_kind = kind;
    m_items.assign(count, CItemRecord());
    // One clock reading serves every item, so all max ages of a call are measured against the same
    // now.
    const LONGLONG now = GetTickCount64Plus();
    for (DWORD i = 0; i < count; ++i)
        PrepareItem(m_items[i], serverHandles[i], maxAges != nullptr ? maxAges[i] : maxAge, now,
                    values != nullptr ? &values[i] : nullptr, vqts != nullptr ? &vqts[i] : nullptr);
}

void CQELTransaction::PrepareItem(CItemRecord& record, DWORD serverHandle, DWORD maxAge, LONGLONG now,
                                  const VARIANT* value, const OPCITEMVQT* vqt)
{
    // Writes need write access; reads and refreshes need read access.
    const DWORD neededRight = IsWrite() ? OPC_WRITEABLE : OPC_READABLE;
    LONGLONG lastValueTime = NoLastValueTime;
    DWORD rights = 0;
    {
        // The group item is used only inside this block; the rights check and the value copy run
        // after it ends.
        CQELGroup::CLockedOwnItem item(*m_group, serverHandle);
        if (!item)
        {
            // An unknown handle, or an item of another group, leaves serverHandle 0, so Start and
            // GetResults skip the record.
            record.error = OPC_E_INVALIDHANDLE;
            return;
        }
        record.clientHandle = item->GetClientHandle();
        record.requestedType = item->GetRequestedDataType();
        record.leaf = item->GetLeaf();
        EnsureArgument(record.leaf != nullptr);
        lastValueTime = item->GetLastValueTime();
        rights = record.leaf->GetAccessRights();
    }
    if ((rights & neededRight) == 0)
    {
        record.error = OPC_E_BADRIGHTS;
        return;
    }
    if (IsWrite())
    {
        // A value that cannot be copied fails its item alone.
        const VARIANT* source = value != nullptr ? value : (vqt != nullptr ? &vqt->vDataValue : nullptr);
        // The values array wins over the VQT's vDataValue. With neither one given, no value flag
        // is set.
        if (source != nullptr)
        {
            if (FAILED(record.value.Copy(source)))
            {
                record.error = E_OUTOFMEMORY;
                return;
            }
            record.flags |= WriteFlagValueGiven;
        }
        // Time stamp and quality can come only from a VQT, and only when it marks them as
        // specified.
        if (vqt != nullptr && vqt->bTimeStampSpecified)
        {
            record.timeStamp = vqt->ftTimeStamp;
            record.flags |= WriteFlagTimeStampGiven;
        }
        if (vqt != nullptr && vqt->bQualitySpecified)
        {
            record.quality = vqt->wQuality;
            record.flags |= WriteFlagQualityGiven;
        }
    }
    // Writes come with max age 0, so they always reach the device.
    if (NeedsDevice(maxAge, lastValueTime, now))
        record.flags |= TransactionFlagNeedsDevice;
    record.error = S_OK;
    // serverHandle is set last, only after every check has passed; it marks the record as taking
    // part.
    record.serverHandle = serverHandle;
}

bool CQELTransaction::Start(HANDLE completionEvent)
{
    CSynCriticalSectionLock lock(&m_lock);
    // Starting again while requests are outstanding raises CInvalidArgException.
    EnsureArgument(m_outstanding == 0);
    m_completionEvent = completionEvent;
    const DWORD groupHandle = m_group->GetServerHandle();
    // Every target first: a leaf that cannot take its request fails the start before
    // any request is queued, so no answer can arrive for a start that failed.
    for (const CItemRecord& record : m_items)
        if (record.serverHandle != 0)
            EnsureArgument(record.leaf != nullptr &&
                           record.leaf->CanTakeRequest((record.flags & TransactionFlagNeedsDevice) != 0));
    for (DWORD i = 0; i < m_items.size(); ++i)
    {
        CItemRecord& record = m_items[i];
        if (record.serverHandle == 0)
            continue;
        EnsureArgument(record.leaf != nullptr);
        // The record reads as a timeout until its answer arrives. CompleteRequest relies on this
        // state to detect a second answer for the same item.
        record.error = QELErrorTransactionTimeout;
        // The transaction handle and index i travel with the request, so the response can find
        // this transaction and this record. Only the write-flag bits pass inside the request; the
        // device decision goes separately to SubmitRequest.
        CIORequest request(m_handle, i, groupHandle, record.serverHandle, IsWrite(), record.leaf, record.value,
                           record.timeStamp, record.quality, record.flags & TransactionFlagWriteMask);
        record.leaf->SubmitRequest(request, (record.flags & TransactionFlagNeedsDevice) != 0);
        ++m_outstanding;
    }
    // True only when no item was valid. In that case nothing was sent, and no CompleteRequest will
    // follow.
    return m_outstanding == 0;
}

bool CQELTransaction::CompleteRequest(const CIOResponse& response)
{
    CSynCriticalSectionLock lock(&m_lock);
    // Answers that arrive after Cancel, or after the last outstanding one, are dropped with false.
    if (m_outstanding == 0)
        return false;
    // An index past the records raises std::out_of_range.
    CItemRecord& record = m_items.at(response.GetItemIndex());
    // An answer for a record already answered raises, and so does an answer that carries the
    // timeout code itself.
    EnsureArgument(record.error == QELErrorTransactionTimeout && response.GetResult() != QELErrorTransactionTimeout);
    --m_outstanding;
    record.error = response.GetResult();
    // Only reads and refreshes store the returned value; a write record keeps the value it sent.
    if (!IsWrite())
    {
        const CVTQ& vtq = response.GetVTQ();
        if (FAILED(record.value.Copy(&vtq.GetValue())))
            record.error = E_OUTOFMEMORY;
        else
        {
            record.timeStamp = vtq.GetTimeStamp();
            record.quality = vtq.GetQuality();
        }
    }
    return m_outstanding == 0;
}
