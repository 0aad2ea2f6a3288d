/*
 * Implements an OPC group: state management, item management, and synchronous reads and writes
 * against the leaves of its component. Items are kept both in m_items and in the process-wide
 * item-handle map, and per-handle steps go through CLockedOwnItem, which looks a handle up under
 * that map's lock. Synchronous I/O registers a CQELTransaction in the transaction-handle map,
 * starts it and waits on an event that ProcessIOResponse sets; asynchronous transactions are
 * finished and called back from ProcessIOResponse itself. Remove, also run by FinalRelease while
 * the callback link is set, sets m_removed, after which most interface calls answer E_FAIL, and
 * tears down items and pending transactions.
 */
#include "opcserver/objects/QELGroup.h"

#include "foundation/com/CoTaskStrings.h"
#include "foundation/com/HResultTrap.h"
#include "foundation/sync/SynCriticalSectionLock.h"
#include "foundation/sync/SynEvent.h"
#include "idl/OpcError.h"
#include "opcserver/base/OPCErrorTexts.h"
#include "opcserver/base/OPCUtils.h"
#include "opcserver/base/OPCUtilsBase.h"
#include "opcserver/objects/AbstractGroupServer.h"
#include "opcserver/objects/GroupCallOutputs.h"
#include "opcserver/objects/LockedTransaction.h"
#include "opcserver/objects/QELEnumItem.h"
#include "opcserver/objects/QELItem.h"
#include "opcserver/objects/QELTransaction.h"
#include "opcserver/runtime/IOResponse.h"
#include "opcserver/runtime/ProcessHandleMaps.h"
#include "opcserver/runtime/QELComponent.h"
#include "opcserver/runtime/QELLeaf.h"
#include "platform/ComObject.h"
#include "platform/ComTaskMemPtr.h"
#include "platform/ExceptionBarrier.h"
#include "platform/InvalidArgException.h"

#include <new>

namespace
{
// Clears the VARIANTs of item states filled so far unless the states are handed out.
class CItemStatesGuard
{
public:
    CItemStatesGuard(OPCITEMSTATE* states, DWORD count) : m_states(states), m_count(count) {}
    ~CItemStatesGuard()
    {
        // A null pointer marks the states as handed out; otherwise every one of the count entries
        // is cleared, so all must be initialised first.
        if (m_states != nullptr)
            for (DWORD i = 0; i < m_count; ++i)
                ClearOPCITEMSTATE(&m_states[i]);
    }
    // Called just before the states go to the caller, who then owns their VARIANTs.
    void Release() { m_states = nullptr; }

private:
    OPCITEMSTATE* m_states;
    DWORD m_count;
};

// The VARIANT-array counterpart of CItemStatesGuard, used by ReadMaxAge: all count values are
// cleared on an early return unless Release ran.
class CVariantsGuard
{
public:
    CVariantsGuard(VARIANT* values, DWORD count) : m_values(values), m_count(count) {}
    ~CVariantsGuard()
    {
        if (m_values != nullptr)
            ClearVariantArray(m_count, m_values);
    }
    void Release() { m_values = nullptr; }

private:
    VARIANT* m_values;
    DWORD m_count;
};
}

// Only when the lookup found an object is it cast; anything that is not a CQELItem fails
// EnsureArgument.
CQELGroup::CLockedOwnItem::CLockedOwnItem(CQELGroup& group, DWORD itemHandle) : m_lock(group, itemHandle)
{
    if (m_lock)
    {
        m_item = dynamic_cast<CQELItem*>(m_lock.Get());
        EnsureArgument(m_item != nullptr);
    }
}

CQELGroup::CQELGroup() = default;

CQELGroup::~CQELGroup()
{
    // Either flag still set means Remove never ran; only a debug message is written.
    if (m_active || m_callbackLink)
        OutputDebugStringA("CQELGroup destroyed while active or not removed\n");
    m_server = nullptr;
}

HRESULT CQELGroup::FinalConstruct()
{
    // m_callbackLink must be empty here; it holds the group's own IOPCDataCallback until Remove
    // detaches it, and FinalRelease and the destructor read it as a not-yet-removed mark.
    EnsureArgument(!m_callbackLink);
    m_callbackLink = static_cast<IOPCDataCallback*>(this);
    return S_OK;
}

void CQELGroup::FinalRelease()
{
    // The link is read under its own lock and Remove is called after that lock is left, since
    // Remove takes the object lock and then this one.
    bool linked = false;
    {
        CSynCriticalSectionLock lock(&m_callbackLinkLock);
        linked = static_cast<bool>(m_callbackLink);
    }
    if (linked)
        Remove();
}

void CQELGroup::Remove()
{
    // Released after the lock is left: the last reference may be this one.
    CComPtr<IOPCDataCallback> callbackLink;
    {
        ObjectLock lock(this);
        // Deactivating first recomputes the effective period and keep-alive timing before
        // callbacks are switched off.
        SetActive(false);
        m_callbackLinkLock.Enter();
        // Moved into the local CComPtr under its lock, so FinalRelease sees the link empty from
        // here on.
        callbackLink.Attach(m_callbackLink.Detach());
        m_callbackLinkLock.Leave();
        m_callbacksEnabled = false;
        // From here on the group never calls its server again.
        m_removed = true;
        // Each pass restarts from the start position because RemoveItem takes the item out of
        // m_items; every item must still be in the handle map, or EnsureArgument fails.
        while (!m_items.IsEmpty())
        {
            POSITION position = m_items.GetStartPosition();
            CQELItem* item = m_items.GetNext(position);
            EnsureArgument(SUCCEEDED(RemoveItem(item->GetServerHandle())));
        }
        CancelPendingTransactions();
    }
}

void CQELGroup::CancelPendingTransactions()
{
    // Transactions of asynchronous calls never call back once their group is removed.
    // A synchronous one lives within a call that holds the group's lock.
    CTransactionHandleMap& map = GetTransactionHandleMap();
    // The map's lock is held across both passes, so the handles gathered stay valid for the
    // second.
    CSynCriticalSectionLock lock(&map.GetLock());
    // Handles are gathered first and removed afterwards, so the map is never changed while
    // GetNextAssoc walks it.
    std::vector<DWORD> handles;
    POSITION position = map.GetStartPosition();
    while (position != nullptr)
    {
        DWORD handle = 0;
        CQELTransaction* transaction = nullptr;
        map.GetNextAssoc(position, handle, transaction);
        if (transaction->GetGroup() == this)
            handles.push_back(handle);
    }
    for (DWORD handle : handles)
    {
        CQELTransaction* transaction = nullptr;
        map.Lookup(handle, transaction);
        // Each transaction is cancelled, taken out of the map and deleted here, so its later
        // answers find no handle.
        CancelTransaction(transaction);
        map.RemoveObject(handle);
        delete transaction;
    }
}

CAbstractComponent* CQELGroup::GetGroupComponent() const
{
    return m_component;
}

void CQELGroup::QueueResponse(const CIOResponse& response)
{
    // Only this group's responses may be queued, and only while m_server is set.
    EnsureArgument(response.GetGroupHandle() == m_serverHandle);
    EnsureArgument(m_server != nullptr);
    m_server->PostResponse(response);
}

void CQELGroup::ProcessIOResponse(const CIOResponse& response)
{
    CLockedTransaction transaction(response.GetTransactionHandle());
    // An unknown handle, for instance one already cancelled or finished, or another group's
    // transaction, is ignored.
    if (!transaction || transaction->GetGroup() != this)
        return;
    // Returns early while CompleteRequest reports the transaction not yet complete.
    if (!transaction->CompleteRequest(response))
        return;
    if (transaction->GetCompletionEvent() != nullptr)
    {
        // The waiting caller takes it out of the map and deletes it.
        SetEvent(transaction->GetCompletionEvent());
        return;
    }
    // An asynchronous transaction: out of the map before anything can raise (no other
    // thread then reaches it, and it is deleted once), then its callback outside every lock.
    EnsureArgument(GetTransactionHandleMap().RemoveObject(transaction->GetHandle()));
    // finished takes ownership once the handle is out of the map; the results are copied, the
    // transaction's lock is given up, and only then is the object deleted.
    std::unique_ptr<CQELTransaction> finished(transaction.Get());
    CQELTransaction::CResults results;
    finished->GetResults(results);
    transaction.Unlock();
    finished.reset();
    // The callback gets the copied arrays, so it runs with no lock held and no use of the deleted
    // transaction.
    SendTransactionComplete(results.kind, results.clientTransactionID, results.masterQuality, results.masterError,
                            results.Count(), results.clientHandles.data(), results.values.data(),
                            results.qualities.data(), results.timeStamps.data(), results.errors.data());
}

void CQELGroup::SetActive(bool active)
{
    // Equal values return at once, so OnActiveChanged runs only on a real change and gets the
    // previous state.
    const bool old = m_active;
    if (old == active)
        return;
    m_active = active;
    OnActiveChanged(old);
}

bool CQELGroup::HasActiveItem()
{
    // Returns at the first active item; a group with no items gives false.
    POSITION position = m_items.GetStartPosition();
    while (position != nullptr)
        if (m_items.GetNext(position)->IsActive())
            return true;
    return false;
}

std::vector<DWORD> CQELGroup::ListItemHandles()
{
    // Taken under the group's lock and returned as plain handles, so an enumerator walks them
    // later without this lock and looks each one up again.
    ObjectLock lock(this);
    std::vector<DWORD> handles;
    POSITION position = m_items.GetStartPosition();
    while (position != nullptr)
        handles.push_back(m_items.GetNext(position)->GetServerHandle());
    return handles;
}

void CQELGroup::SetUpdateRate(DWORD requested)
{
    // Compared against the stored, already revised rate; a request that revises to the current
    // rate also leaves the period alone.
    if (requested == m_updateRate)
        return;
    const DWORD old = m_updateRate;
    m_updateRate = ReviseUpdateRate(requested);
    if (m_updateRate != old)
        RecomputeEffectivePeriod();
}

void CQELGroup::RecomputeEffectivePeriod()
{
    // An inactive group gets NoEffectivePeriod rather than its rate; SetEffectivePeriod refuses 0,
    // so neither value may be 0.
    SetEffectivePeriod(m_active ? m_updateRate : NoEffectivePeriod);
}

void CQELGroup::SetEffectivePeriod(DWORD period)
{
    EnsureArgument(period != 0);
    const DWORD old = m_effectivePeriod;
    if (old == period)
        return;
    m_effectivePeriod = period;
    OnEffectivePeriodChanged(old);
}

void CQELGroup::OnEffectivePeriodChanged(DWORD)
{
    // Items hear of the new period before the update due time is recomputed; with no period the
    // last update tick is reset to NoCallbackTime.
    POSITION position = m_items.GetStartPosition();
    while (position != nullptr)
        m_items.GetNext(position)->OnGroupPeriodChanged();
    if (m_effectivePeriod == NoEffectivePeriod)
        SetLastUpdateTick(NoCallbackTime);
    RecomputeUpdateDueTime();
}

void CQELGroup::OnActiveChanged(bool)
{
    RecomputeEffectivePeriod();
    // Deactivation clears the last callback tick before the keep-alive due time is recomputed.
    if (!m_active)
        SetLastCallbackTick(NoCallbackTime);
    RecomputeKeepAliveDueTime();
}

void CQELGroup::SetKeepAliveTime(DWORD milliseconds)
{
    const DWORD old = m_keepAliveTime;
    if (old == milliseconds)
        return;
    m_keepAliveTime = milliseconds;
    OnKeepAliveChanged(old);
}

void CQELGroup::OnKeepAliveChanged(DWORD)
{
    // A keep-alive time of 0 clears the last callback tick before the due time is recomputed.
    if (m_keepAliveTime == 0)
        SetLastCallbackTick(NoCallbackTime);
    RecomputeKeepAliveDueTime();
}

DWORD CQELGroup::ReviseUpdateRate(DWORD milliseconds)
{
    // A request of 0 takes DefaultUpdateRate; anything below MinUpdateRate is raised to it, and
    // larger values stay as asked.
    if (milliseconds == 0)
        return DefaultUpdateRate;
    return milliseconds < MinUpdateRate ? MinUpdateRate : milliseconds;
}

DWORD CQELGroup::ReviseKeepAlive(DWORD milliseconds)
{
    // 0 stays 0 here, unlike the update rate; a nonzero request below MinKeepAliveTime is raised
    // to it.
    if (milliseconds == 0)
        return 0;
    return milliseconds < MinKeepAliveTime ? MinKeepAliveTime : milliseconds;
}

bool CQELGroup::CancelTransaction(CQELTransaction* transaction)
{
    EnsureArgument(transaction != nullptr);
    return transaction->Cancel();
}

CQELItem* CQELGroup::CreateItem()
{
    // With nothrow new a failed allocation returns null, which callers answer with E_OUTOFMEMORY.
    return new (std::nothrow) CQELItem;
}

CQELTransaction* CQELGroup::CreateTransaction()
{
    return new (std::nothrow) CQELTransaction(this);
}

void CQELGroup::Reset()
{
    // Reset, Load and Save all handle both parameter bases in the same order.
    COPCGroupParameters::Reset();
    CQELGroupParameters::Reset();
}

void CQELGroup::Load(CAbstractRegistry* store)
{
    COPCGroupParameters::Load(store);
    CQELGroupParameters::Load(store);
}

void CQELGroup::Save(CAbstractRegistry* store)
{
    COPCGroupParameters::Save(store);
    CQELGroupParameters::Save(store);
}

// IOPCGroupStateMgt --------------------------------------------------------------------

STDMETHODIMP CQELGroup::GetState(DWORD* pUpdateRate, BOOL* pActive, LPWSTR* ppName, LONG* pTimeBias,
                                 FLOAT* pPercentDeadband, DWORD* pLCID, OPCHANDLE* phClientGroup,
                                 OPCHANDLE* phServerGroup)
{
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        // Every output given is zeroed before any check, so each failure leaves defined values
        // behind.
        if (pUpdateRate != nullptr)
            *pUpdateRate = 0;
        if (pActive != nullptr)
            *pActive = FALSE;
        ClearOutput(ppName);
        if (pTimeBias != nullptr)
            *pTimeBias = 0;
        if (pPercentDeadband != nullptr)
            *pPercentDeadband = 0.0f;
        if (pLCID != nullptr)
            *pLCID = 0;
        if (phClientGroup != nullptr)
            *phClientGroup = 0;
        if (phServerGroup != nullptr)
            *phServerGroup = 0;
        if (m_removed)
            return CHECK_HRESULT(E_FAIL);
        // All eight outputs are required; real values are written only after this check.
        if (pUpdateRate == nullptr || pActive == nullptr || ppName == nullptr || pTimeBias == nullptr ||
            pPercentDeadband == nullptr || pLCID == nullptr || phClientGroup == nullptr || phServerGroup == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        *pUpdateRate = m_updateRate;
        *pActive = m_active ? TRUE : FALSE;
        *pTimeBias = m_timeBias;
        *pPercentDeadband = GetPercentDeadband();
        *pLCID = GetLCID();
        *phClientGroup = m_clientHandle;
        *phServerGroup = m_serverHandle;
        // The name goes out as a CoTaskMem string, and its HRESULT is the call's result.
        return CHECK_HRESULT(CoTaskAllocStringA(GetName(), ppName, false));
    });
}

STDMETHODIMP CQELGroup::SetState(DWORD* pRequestedUpdateRate, DWORD* pRevisedUpdateRate, BOOL* pActive,
                                 LONG* pTimeBias, FLOAT* pPercentDeadband, DWORD* pLCID, OPCHANDLE* phClientGroup)
{
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (m_removed)
            return CHECK_HRESULT(E_FAIL);
        // Only pRevisedUpdateRate is required; any other null pointer leaves that setting as it
        // is.
        if (pRevisedUpdateRate == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        // The deadband is checked before anything changes, so an invalid one leaves the whole
        // state untouched.
        if (pPercentDeadband != nullptr && !IsValidDeadband(*pPercentDeadband))
            return CHECK_HRESULT(E_INVALIDARG);
        // Activation goes before the rate, so SetUpdateRate recomputes the effective period with
        // the new active state.
        if (pActive != nullptr)
            SetActive(*pActive != FALSE);
        if (pRequestedUpdateRate != nullptr)
            SetUpdateRate(*pRequestedUpdateRate);
        if (pTimeBias != nullptr)
            m_timeBias = *pTimeBias;
        if (pPercentDeadband != nullptr)
            SetPercentDeadband(*pPercentDeadband);
        if (pLCID != nullptr)
            SetLCID(*pLCID);
        if (phClientGroup != nullptr)
            m_clientHandle = *phClientGroup;
        *pRevisedUpdateRate = m_updateRate;
        // Any revision is reported: a request below MinUpdateRate comes back as MinUpdateRate with
        // OPC_S_UNSUPPORTEDRATE.
        if (pRequestedUpdateRate != nullptr && m_updateRate != *pRequestedUpdateRate)
            return OPC_S_UNSUPPORTEDRATE;
        return S_OK;
    });
}

STDMETHODIMP CQELGroup::SetName(LPCWSTR szName)
{
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (m_removed)
            return CHECK_HRESULT(E_FAIL);
        if (szName == nullptr || *szName == L'\0')
            return CHECK_HRESULT(E_INVALIDARG);
        const CString name(szName);
        // Renaming to the current name succeeds without asking the server.
        if (name == GetName())
            return S_OK;
        EnsureArgument(m_server != nullptr);
        // The server renames its entry first; a refusal is answered as a duplicate name and leaves
        // the group's name unchanged.
        if (!m_server->RenameGroup(GetName(), name))
            return CHECK_HRESULT(OPC_E_DUPLICATENAME);
        SetNameUnchecked(name);
        return S_OK;
    });
}

STDMETHODIMP CQELGroup::CloneGroup(LPCWSTR szName, REFIID riid, LPUNKNOWN* ppUnk)
{
    return ExceptionBarrier([&]() -> HRESULT {
        ClearOutput(ppUnk);
        // The state and the item definitions are taken under the group's lock, which is
        // left before the server's AddGroup: nothing waits for the server's locks while
        // holding a group's. The server's reference is taken under it too: a group not
        // yet removed has a server that is not yet freed, but one whose last reference
        // has gone is in its final release and is not revived.
        std::vector<OPCITEMDEF> definitions;
        // Clears every definition gathered on each way out of the lambda, early returns under the
        // lock included.
        struct CDefinitionsGuard
        {
            std::vector<OPCITEMDEF>& definitions;
            ~CDefinitionsGuard()
            {
                for (OPCITEMDEF& definition : definitions)
                    ClearOPCITEMDEF(&definition);
            }
        } definitionsGuard{definitions};
        CComPtr<IOPCServer> serverReference;
        DWORD updateRate = 0;
        OPCHANDLE clientHandle = 0;
        LONG timeBias = 0;
        FLOAT deadband = 0.0f;
        DWORD lcid = 0;
        {
            ObjectLock lock(this);
            if (m_removed)
                return CHECK_HRESULT(E_FAIL);
            EnsureArgument(m_server != nullptr);
            // Fails once the server is in its final release, which answers E_FAIL.
            if (!m_server->TryReferenceOPCServer(serverReference))
                return CHECK_HRESULT(E_FAIL);
            updateRate = m_updateRate;
            clientHandle = m_clientHandle;
            timeBias = m_timeBias;
            deadband = GetPercentDeadband();
            lcid = GetLCID();
            definitions.reserve(static_cast<size_t>(m_items.GetCount()));
            POSITION position = m_items.GetStartPosition();
            while (position != nullptr)
            {
                OPCITEMDEF definition;
                // A failing definition ends the clone before the server is asked for anything.
                const HRESULT hr = m_items.GetNext(position)->GetItemDef(&definition);
                if (FAILED(hr))
                    return CHECK_HRESULT(hr);
                definitions.push_back(definition);
            }
        }
        OPCHANDLE cloneHandle = 0;
        DWORD revisedRate = 0;
        // The clone is created inactive with this group's rate, client handle, bias, deadband and
        // locale; timeBias and deadband go by address.
        HRESULT hr = serverReference->AddGroup(szName, FALSE, updateRate, clientHandle, &timeBias, &deadband, lcid,
                                               &cloneHandle, &revisedRate, riid, ppUnk);
        if (FAILED(hr))
            return CHECK_HRESULT(hr);
        // If copying items fails, the new group is removed from the server and the caller's
        // pointer released and cleared, leaving no half-made clone.
        hr = CopyItemsTo(*ppUnk, definitions);
        if (FAILED(hr))
        {
            serverReference->RemoveGroup(cloneHandle, FALSE);
            (*ppUnk)->Release();
            *ppUnk = nullptr;
            return CHECK_HRESULT(hr);
        }
        return S_OK;
    });
}

HRESULT CQELGroup::CopyItemsTo(IUnknown* clone, const std::vector<OPCITEMDEF>& definitions)
{
    CComPtr<IOPCItemMgt> itemMgt;
    // A clone without IOPCItemMgt answers E_UNEXPECTED; a group with no items needs no AddItems
    // call.
    if (clone == nullptr || FAILED(clone->QueryInterface(IID_IOPCItemMgt, reinterpret_cast<void**>(&itemMgt))))
        return E_UNEXPECTED;
    if (definitions.empty())
        return S_OK;
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    const HRESULT hr = itemMgt->AddItems(static_cast<DWORD>(definitions.size()),
                                         const_cast<OPCITEMDEF*>(definitions.data()), &results, &errors);
    // Per-item results and errors are freed unread, so AddItems's own HRESULT decides; S_FALSE,
    // with some items refused, still counts as success.
    FreeOPCITEMRESULTArray(static_cast<DWORD>(definitions.size()), results);
    CoTaskMemFree(errors);
    return hr;
}

STDMETHODIMP CQELGroup::SetKeepAlive(DWORD dwKeepAliveTime, DWORD* pdwRevisedKeepAliveTime)
{
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (pdwRevisedKeepAliveTime == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        // A request of 0 stays 0 and returns S_OK, while one below MinKeepAliveTime is raised and
        // returns OPC_S_UNSUPPORTEDRATE.
        const DWORD revised = ReviseKeepAlive(dwKeepAliveTime);
        SetKeepAliveTime(revised);
        *pdwRevisedKeepAliveTime = revised;
        return revised == dwKeepAliveTime ? S_OK : OPC_S_UNSUPPORTEDRATE;
    });
}

STDMETHODIMP CQELGroup::GetKeepAlive(DWORD* pdwKeepAliveTime)
{
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (pdwKeepAliveTime == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        *pdwKeepAliveTime = m_keepAliveTime;
        return S_OK;
    });
}

// IOPCItemMgt --------------------------------------------------------------------------

STDMETHODIMP CQELGroup::AddItems(DWORD dwCount, OPCITEMDEF* pItemArray, OPCITEMRESULT** ppAddResults,
                                 HRESULT** ppErrors)
{
    // Adding and validating share one body under the object lock; ValidateItems ignores its BOOL
    // argument.
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        return AddOrValidateItems(true, dwCount, pItemArray, ppAddResults, ppErrors);
    });
}

STDMETHODIMP CQELGroup::ValidateItems(DWORD dwCount, OPCITEMDEF* pItemArray, BOOL, OPCITEMRESULT** ppValidationResults,
                                      HRESULT** ppErrors)
{
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        return AddOrValidateItems(false, dwCount, pItemArray, ppValidationResults, ppErrors);
    });
}

HRESULT CQELGroup::AddOrValidateItems(bool add, DWORD count, OPCITEMDEF* definitions, OPCITEMRESULT** results,
                                      HRESULT** errors)
{
    ClearOutput(results);
    ClearOutput(errors);
    // Public groups refuse item changes before any other check.
    if (m_public)
        return CHECK_HRESULT(OPC_E_PUBLIC);
    if (m_removed)
        return CHECK_HRESULT(E_FAIL);
    if (count == 0 || definitions == nullptr || results == nullptr || errors == nullptr)
        return CHECK_HRESULT(E_INVALIDARG);
    CComTaskMemPtr<OPCITEMRESULT> resultArray;
    CComTaskMemPtr<HRESULT> errorArray;
    // Both arrays come from CoTaskMem and are owned by CComTaskMemPtr until handed to the caller.
    if (!resultArray.Allocate(count) || !errorArray.Allocate(count))
        return CHECK_HRESULT(E_OUTOFMEMORY);
    bool failed = false;
    for (DWORD i = 0; i < count; ++i)
    {
        OPCITEMRESULT& result = resultArray.Get()[i];
        // Each result is zeroed first, and again after a failure, so the caller never sees a
        // half-filled entry.
        result = OPCITEMRESULT{};
        HRESULT hr = E_FAIL;
        try
        {
            hr = AddOrValidateItem(add, definitions[i], result);
        }
        catch (...)
        {
            // A definition that breaks fails alone; the others go on.
            hr = CHECK_HRESULT(HResultFromCurrentException());
        }
        errorArray.Get()[i] = hr;
        if (FAILED(hr))
        {
            result = OPCITEMRESULT{};
            failed = true;
        }
    }
    *results = resultArray.Detach();
    *errors = errorArray.Detach();
    // Past the argument checks, both arrays are always handed out; S_FALSE reports that at least
    // one definition failed.
    return failed ? S_FALSE : S_OK;
}

HRESULT CQELGroup::AddOrValidateItem(bool add, const OPCITEMDEF& definition, OPCITEMRESULT& result)
{
    EnsureArgument(m_component != nullptr);
    const CString itemID(definition.szItemID);
    CQELLeafBase* found = nullptr;
    const HRESULT lookup = m_component->LookupLeaf(itemID, GetLCID(), found);
    // An unknown item ID that names a branch is reported as an invalid ID instead.
    if (lookup == OPC_E_UNKNOWNITEMID)
    {
        // The ID names a node, but a branch is no item.
        CQELBranchBase* branch = nullptr;
        if (SUCCEEDED(m_component->LookupBranch(itemID, GetLCID(), branch)))
            return OPC_E_INVALIDITEMID;
    }
    if (FAILED(lookup))
        return lookup;
    CQELLeaf* leaf = dynamic_cast<CQELLeaf*>(found);
    // Every leaf found for an item must be a CQELLeaf.
    EnsureArgument(leaf != nullptr);
    if (!leaf->IsAddable())
        return QELErrorLeafNotAddable;
    if (!leaf->IsDataTypeSupported(definition.vtRequestedDataType))
        return OPC_E_BADTYPE;
    // Validation and adding fill the same result; only adding then sets hServer.
    result.hServer = 0;
    result.vtCanonicalDataType = leaf->GetCanonicalDataType();
    result.wReserved = 0;
    result.dwAccessRights = leaf->GetAccessRights();
    result.dwBlobSize = 0;
    result.pBlob = nullptr;
    if (!add)
        return S_OK;

    CQELItem* item = CreateItem();
    if (item == nullptr)
        return E_OUTOFMEMORY;
    // VT_EMPTY asks for the leaf's canonical type.
    const VARTYPE requestedType =
        definition.vtRequestedDataType == VT_EMPTY ? leaf->GetCanonicalDataType() : definition.vtRequestedDataType;
    DWORD handle = 0;
    bool linkedToLeaf = false;
    try
    {
        // handle stays 0 until AddObject returns, which DiscardItem reads as not in the map.
        handle = GetItemHandleMap().AddObject(item);
        item->SetLCID(GetLCID());
        item->SetLeaf(leaf);
        item->SetComponent(m_component);
        item->SetClientHandle(definition.hClient);
        item->SetRequestedDataType(requestedType);
        item->SetAccessPath(CString(definition.szAccessPath));
        item->SetServerHandle(handle);
        item->SetGroup(this);
        leaf->AddItem(item);
        // linkedToLeaf is set only once the leaf holds the item, and activation comes after that.
        linkedToLeaf = true;
        item->SetActive(definition.bActive != FALSE);
    }
    catch (...)
    {
        // The item was in the item map already (a leaf naming an unknown channel refuses
        // it): it leaves no trace.
        DiscardItem(item, handle, linkedToLeaf);
        return E_FAIL;
    }
    // The item joins m_items and its handle goes into the result only after every step succeeded.
    result.hServer = handle;
    m_items.Add(item);
    return S_OK;
}

void CQELGroup::DiscardItem(CQELItem* item, DWORD handle, bool linkedToLeaf)
{
    // Handle 0 means AddObject never returned, so there is nothing to take out of the map.
    if (handle != 0)
        GetItemHandleMap().RemoveObject(handle);
    CQELLeaf* leaf = item->GetLeaf();
    // Errors while unlinking from the leaf are swallowed so the item is always taken off its group
    // and deleted.
    try
    {
        if (linkedToLeaf)
        {
            item->SetActive(false);
            leaf->RemoveItem(item);
        }
        item->SetLeaf(nullptr);
    }
    catch (...)
    {
    }
    item->SetGroup(nullptr);
    delete item;
}

STDMETHODIMP CQELGroup::RemoveItems(DWORD dwCount, OPCHANDLE* phServer, HRESULT** ppErrors)
{
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        ClearOutput(ppErrors);
        if (m_public)
            return CHECK_HRESULT(OPC_E_PUBLIC);
        if (m_removed)
            return CHECK_HRESULT(E_FAIL);
        if (dwCount == 0 || phServer == nullptr || ppErrors == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        CComTaskMemPtr<HRESULT> errors;
        if (!errors.Allocate(dwCount))
            return CHECK_HRESULT(E_OUTOFMEMORY);
        // Each handle is removed on its own; ResultOfItems turns the per-item errors into the
        // call's result.
        for (DWORD i = 0; i < dwCount; ++i)
            errors.Get()[i] = RemoveItem(phServer[i]);
        const HRESULT result = ResultOfItems(dwCount, errors.Get());
        *ppErrors = errors.Detach();
        return result;
    });
}

HRESULT CQELGroup::RemoveItem(DWORD itemHandle)
{
    CLockedOwnItem locked(*this, itemHandle);
    // A handle the lookup does not yield gives OPC_E_INVALIDHANDLE.
    if (!locked)
        return OPC_E_INVALIDHANDLE;
    CQELItem* item = locked.Get();
    // Out of the handle map first, while the lookup still holds it, so no other lookup reaches the
    // item being torn down.
    EnsureArgument(GetItemHandleMap().RemoveObject(itemHandle));
    EnsureArgument(m_items.Remove(item));
    // Deactivated before it leaves the leaf, and cut from the group before it is deleted.
    item->SetActive(false);
    CQELLeaf* leaf = item->GetLeaf();
    EnsureArgument(leaf != nullptr);
    item->SetLeaf(nullptr);
    leaf->RemoveItem(item);
    item->SetGroup(nullptr);
    delete item;
    return S_OK;
}

HRESULT CQELGroup::CheckItemsCall(DWORD count, const OPCHANDLE* handles, bool ownArrayGiven, HRESULT** ppErrors)
{
    ClearOutput(ppErrors);
    if (m_removed)
        return CHECK_HRESULT(E_FAIL);
    // ownArrayGiven stands for the call's extra input array; SetActiveState has none and passes
    // true.
    if (count == 0 || handles == nullptr || !ownArrayGiven || ppErrors == nullptr)
        return CHECK_HRESULT(E_INVALIDARG);
    return S_OK;
}

STDMETHODIMP CQELGroup::SetActiveState(DWORD dwCount, OPCHANDLE* phServer, BOOL bActive, HRESULT** ppErrors)
{
    return ExceptionBarrier([&]() -> HRESULT {
        // The check runs under the object lock, so m_removed cannot change between it and the
        // walk.
        ObjectLock lock(this);
        if (const HRESULT checked = CheckItemsCall(dwCount, phServer, true, ppErrors); FAILED(checked))
            return checked;
        return ForEachHandle(dwCount, phServer, ppErrors, [&](DWORD, CQELItem& item) {
            item.SetActive(bActive != FALSE);
            return S_OK;
        });
    });
}

STDMETHODIMP CQELGroup::SetClientHandles(DWORD dwCount, OPCHANDLE* phServer, OPCHANDLE* phClient, HRESULT** ppErrors)
{
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (const HRESULT checked = CheckItemsCall(dwCount, phServer, phClient != nullptr, ppErrors); FAILED(checked))
            return checked;
        return ForEachHandle(dwCount, phServer, ppErrors, [&](DWORD i, CQELItem& item) {
            item.SetClientHandle(phClient[i]);
            return S_OK;
        });
    });
}

STDMETHODIMP CQELGroup::SetDatatypes(DWORD dwCount, OPCHANDLE* phServer, VARTYPE* pRequestedDatatypes,
                                     HRESULT** ppErrors)
{
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (const HRESULT checked = CheckItemsCall(dwCount, phServer, pRequestedDatatypes != nullptr, ppErrors);
            FAILED(checked))
            return checked;
        return ForEachHandle(dwCount, phServer, ppErrors, [&](DWORD i, CQELItem& item) -> HRESULT {
            CQELLeaf* leaf = item.GetLeaf();
            EnsureArgument(leaf != nullptr);
            // VT_EMPTY again means the canonical type; an unsupported type leaves the item's type
            // as it was.
            const VARTYPE type =
                pRequestedDatatypes[i] == VT_EMPTY ? leaf->GetCanonicalDataType() : pRequestedDatatypes[i];
            if (!leaf->IsDataTypeSupported(type))
                return OPC_E_BADTYPE;
            item.SetRequestedDataType(type);
            return S_OK;
        });
    });
}

STDMETHODIMP CQELGroup::CreateEnumerator(REFIID riid, LPUNKNOWN* ppUnk)
{
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        ClearOutput(ppUnk);
        if (m_removed)
            return CHECK_HRESULT(E_FAIL);
        if (ppUnk == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        // A group without items answers S_FALSE and leaves ppUnk null.
        if (m_items.IsEmpty())
            return S_FALSE;
        CComObject<CQELEnumItem>* enumerator = nullptr;
        const HRESULT created = CComObject<CQELEnumItem>::CreateInstance(&enumerator);
        if (FAILED(created))
            return CHECK_HRESULT(created);
        CComPtr<IUnknown> holder(static_cast<IEnumOPCItemAttributes*>(enumerator));
        enumerator->SetGroup(this);
        const HRESULT hr = enumerator->QueryInterface(riid, reinterpret_cast<void**>(ppUnk));
        // An interface the enumerator lacks is reported as E_INVALIDARG, not E_NOINTERFACE.
        return CHECK_HRESULT(hr == E_NOINTERFACE ? E_INVALIDARG : hr);
    });
}

// IOPCSyncIO and IOPCSyncIO2 -----------------------------------------------------------

STDMETHODIMP CQELGroup::Read(OPCDATASOURCE dwSource, DWORD dwCount, OPCHANDLE* phServer, OPCITEMSTATE** ppItemValues,
                             HRESULT** ppErrors)
{
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        ClearOutput(ppItemValues);
        ClearOutput(ppErrors);
        if (m_removed)
            return CHECK_HRESULT(E_FAIL);
        // Only the cache and device sources are accepted.
        if (dwCount == 0 || phServer == nullptr || ppItemValues == nullptr || ppErrors == nullptr ||
            (dwSource != OPC_DS_CACHE && dwSource != OPC_DS_DEVICE))
            return CHECK_HRESULT(E_INVALIDARG);
        // Owned by CComTaskMemPtr until detached, so every early return frees them.
        CComTaskMemPtr<OPCITEMSTATE> states;
        CComTaskMemPtr<HRESULT> errors;
        if (!states.Allocate(dwCount) || !errors.Allocate(dwCount))
            return CHECK_HRESULT(E_OUTOFMEMORY);
        for (DWORD i = 0; i < dwCount; ++i)
        {
            // Every state is initialised so the guard may clear all of them after a failure.
            InitOPCITEMSTATE(&states.Get()[i]);
            errors.Get()[i] = S_OK;
        }
        CItemStatesGuard guard(states.Get(), dwCount);
        const HRESULT hr = dwSource == OPC_DS_CACHE ? ReadFromCache(dwCount, phServer, states.Get(), errors.Get())
                                                    : ReadFromDevice(dwCount, phServer, states.Get(), errors.Get());
        if (FAILED(hr))
            return CHECK_HRESULT(hr);
        // ClearBadItemStates runs over the states with their errors before the guard is released.
        ClearBadItemStates(dwCount, states.Get(), errors.Get());
        guard.Release();
        *ppItemValues = states.Detach();
        *ppErrors = errors.Detach();
        return hr;
    });
}

HRESULT CQELGroup::ReadFromCache(DWORD count, const OPCHANDLE* handles, OPCITEMSTATE* states, HRESULT* errors)
{
    for (DWORD i = 0; i < count; ++i)
    {
        // Each handle is looked up on its own, and the cached state is read while the lookup holds
        // the item.
        CLockedOwnItem item(*this, handles[i]);
        if (item)
            item->ReadCachedState(&states[i], errors[i]);
        else
            errors[i] = OPC_E_INVALIDHANDLE;
    }
    return ResultOfItems(count, errors);
}

HRESULT CQELGroup::ReadFromDevice(DWORD count, const OPCHANDLE* handles, OPCITEMSTATE* states, HRESULT* errors)
{
    std::unique_ptr<CQELTransaction> transaction;
    // One synchronous transaction covers every handle; its per-item states are copied out
    // afterwards.
    const HRESULT hr = RunSyncTransaction(TransactionRead, 0, count, handles, nullptr, nullptr, nullptr, transaction);
    if (FAILED(hr))
        return hr;
    for (DWORD i = 0; i < count; ++i)
        transaction->GetItemState(i, &states[i], errors[i]);
    return ResultOfItems(count, errors);
}

STDMETHODIMP CQELGroup::Write(DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues, HRESULT** ppErrors)
{
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        ClearOutput(ppErrors);
        if (m_removed)
            return CHECK_HRESULT(E_FAIL);
        if (dwCount == 0 || phServer == nullptr || pItemValues == nullptr || ppErrors == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        // Write passes plain values and WriteVQT passes VQTs; WriteItems gets exactly one of the
        // two, the other null.
        return WriteItems(dwCount, phServer, pItemValues, nullptr, ppErrors);
    });
}

STDMETHODIMP CQELGroup::WriteVQT(DWORD dwCount, OPCHANDLE* phServer, OPCITEMVQT* pItemVQT, HRESULT** ppErrors)
{
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        ClearOutput(ppErrors);
        if (m_removed)
            return CHECK_HRESULT(E_FAIL);
        if (dwCount == 0 || phServer == nullptr || pItemVQT == nullptr || ppErrors == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        return WriteItems(dwCount, phServer, nullptr, pItemVQT, ppErrors);
    });
}

HRESULT CQELGroup::WriteItems(DWORD count, OPCHANDLE* handles, const VARIANT* values, const OPCITEMVQT* vqts,
                              HRESULT** ppErrors)
{
    CComTaskMemPtr<HRESULT> errors;
    if (!errors.Allocate(count))
        return CHECK_HRESULT(E_OUTOFMEMORY);
    // A failed transaction returns before the errors are handed out, so the caller gets no array.
    const HRESULT hr = WriteToDevice(count, handles, values, vqts, errors.Get());
    if (FAILED(hr))
        return CHECK_HRESULT(hr);
    *ppErrors = errors.Detach();
    return hr;
}

HRESULT CQELGroup::WriteToDevice(DWORD count, const OPCHANDLE* handles, const VARIANT* values,
                                 const OPCITEMVQT* vqts, HRESULT* errors)
{
    std::unique_ptr<CQELTransaction> transaction;
    const HRESULT hr = RunSyncTransaction(TransactionWrite, 0, count, handles, nullptr, values, vqts, transaction);
    if (FAILED(hr))
        return hr;
    for (DWORD i = 0; i < count; ++i)
        errors[i] = transaction->GetItemError(i);
    return ResultOfItems(count, errors);
}

STDMETHODIMP CQELGroup::ReadMaxAge(DWORD dwCount, OPCHANDLE* phServer, DWORD* pdwMaxAge, VARIANT** ppvValues,
                                   WORD** ppwQualities, FILETIME** ppftTimeStamps, HRESULT** ppErrors)
{
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        ClearOutput(ppvValues);
        ClearOutput(ppwQualities);
        ClearOutput(ppftTimeStamps);
        ClearOutput(ppErrors);
        if (m_removed)
            return CHECK_HRESULT(E_FAIL);
        if (dwCount == 0 || phServer == nullptr || ppvValues == nullptr || pdwMaxAge == nullptr ||
            ppwQualities == nullptr || ppftTimeStamps == nullptr || ppErrors == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        CComTaskMemPtr<VARIANT> values;
        CComTaskMemPtr<WORD> qualities;
        CComTaskMemPtr<FILETIME> timeStamps;
        CComTaskMemPtr<HRESULT> errors;
        if (!values.Allocate(dwCount) || !qualities.Allocate(dwCount) || !timeStamps.Allocate(dwCount) ||
            !errors.Allocate(dwCount))
            return CHECK_HRESULT(E_OUTOFMEMORY);
        // Values start as empty VARIANTs and the other arrays zeroed, so the guard may clear every
        // entry.
        InitVariantArray(dwCount, values.Get());
        for (DWORD i = 0; i < dwCount; ++i)
        {
            qualities.Get()[i] = 0;
            timeStamps.Get()[i] = FILETIME{};
            errors.Get()[i] = S_OK;
        }
        CVariantsGuard guard(values.Get(), dwCount);
        const HRESULT hr = ReadWithMaxAge(dwCount, phServer, pdwMaxAge, values.Get(), qualities.Get(),
                                          timeStamps.Get(), errors.Get());
        if (FAILED(hr))
            return CHECK_HRESULT(hr);
        guard.Release();
        *ppvValues = values.Detach();
        *ppwQualities = qualities.Detach();
        *ppftTimeStamps = timeStamps.Detach();
        *ppErrors = errors.Detach();
        return hr;
    });
}

HRESULT CQELGroup::ReadWithMaxAge(DWORD count, const OPCHANDLE* handles, const DWORD* maxAges, VARIANT* values,
                                  WORD* qualities, FILETIME* timeStamps, HRESULT* errors)
{
    std::unique_ptr<CQELTransaction> transaction;
    // Per-item max ages go to the transaction through maxAges; the single maxAge argument is 0.
    const HRESULT hr = RunSyncTransaction(TransactionRead, 0, count, handles, maxAges, nullptr, nullptr, transaction);
    if (FAILED(hr))
        return hr;
    for (DWORD i = 0; i < count; ++i)
    {
        CVTQ vtq;
        transaction->GetItemResult(i, vtq, errors[i]);
        // A failed item keeps its empty value, zero quality and zero time stamp.
        if (FAILED(errors[i]))
            continue;
        // VariantCopy makes the caller's own copy; if it fails, that item takes the copy's error.
        const HRESULT copy = VariantCopy(&values[i], &vtq.Value());
        if (FAILED(copy))
        {
            errors[i] = copy;
            continue;
        }
        timeStamps[i] = vtq.GetTimeStamp();
        qualities[i] = vtq.GetQuality();
    }
    return ResultOfItems(count, errors);
}

HRESULT CQELGroup::RunSyncTransaction(int kind, DWORD maxAge, DWORD count, const OPCHANDLE* handles,
                                      const DWORD* maxAges, const VARIANT* values, const OPCITEMVQT* vqts,
                                      std::unique_ptr<CQELTransaction>& out)
{
    out.reset(CreateTransaction());
    if (!out)
        return E_OUTOFMEMORY;
    CQELTransaction& transaction = *out;
    transaction.Prepare(kind, maxAge, count, handles, maxAges, values, vqts);
    CSynEvent completion;
    EnsureArgument(completion.Create(FALSE, FALSE) != FALSE);
    CTransactionHandleMap& map = GetTransactionHandleMap();
    // Registered before Start, so any answer, even one arriving while Start runs, finds the
    // transaction by its handle.
    const DWORD handle = map.AddObject(&transaction);
    transaction.SetHandle(handle);
    try
    {
        // Only a false return from Start leads to the wait, bounded by GetSyncTransactionTimeout.
        if (!transaction.Start(completion.GetHandle()))
        {
            // Anything but the signal (a time-out, a failed or abandoned wait) ends the
            // transaction here; late answers find it gone.
            if (completion.Wait(GetSyncTransactionTimeout()) != WAIT_OBJECT_0)
                CancelTransaction(&transaction);
        }
    }
    catch (...)
    {
        // On an exception the transaction is cancelled and unregistered before rethrowing; the
        // caller's unique_ptr then deletes it.
        transaction.Cancel();
        map.RemoveObject(handle);
        throw;
    }
    // Unregistered here on every path that returns, since ProcessIOResponse leaves synchronous
    // transactions to this caller.
    map.RemoveObject(handle);
    return S_OK;
}
