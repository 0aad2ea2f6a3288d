// The group's asynchronous reads, writes and refreshes (IOPCAsyncIO2, IOPCAsyncIO3),
// whose results arrive as callbacks from the server's IO-completion thread, and the item
// deadbands (IOPCItemDeadbandMgt).
#include "opcserver/objects/QELGroup.h"

#include "foundation/com/HResultTrap.h"
#include "foundation/sync/SynCriticalSectionLock.h"
#include "idl/OpcError.h"
#include "opcserver/objects/GroupCallOutputs.h"
#include "opcserver/objects/LockedTransaction.h"
#include "opcserver/objects/QELItem.h"
#include "opcserver/objects/QELTransaction.h"
#include "opcserver/runtime/ProcessHandleMaps.h"
#include "platform/ComTaskMemPtr.h"
#include "platform/ExceptionBarrier.h"
#include "platform/InvalidArgException.h"

#include <memory>

// IOPCAsyncIO2 and IOPCAsyncIO3 ---------------------------------------------------------------

STDMETHODIMP CQELGroup::Read(DWORD dwCount, OPCHANDLE* phServer, DWORD dwTransactionID, DWORD* pdwCancelID,
                             HRESULT** ppErrors)
{
    // Read has no per-item array of its own, so ownArrayGiven is passed as true and validity rests
    // on the count, the handles and ppErrors alone.
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        return StartAsyncItems(TransactionRead, dwCount, phServer, true, nullptr, nullptr, nullptr, dwTransactionID,
                               pdwCancelID, ppErrors);
    });
}

STDMETHODIMP CQELGroup::Write(DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues, DWORD dwTransactionID,
                              DWORD* pdwCancelID, HRESULT** ppErrors)
{
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        // Write needs the value array: a null pItemValues makes argumentsValid false, and the call
        // fails with E_INVALIDARG before any transaction exists.
        return StartAsyncItems(TransactionWrite, dwCount, phServer, pItemValues != nullptr, nullptr, pItemValues,
                               nullptr, dwTransactionID, pdwCancelID, ppErrors);
    });
}

STDMETHODIMP CQELGroup::ReadMaxAge(DWORD dwCount, OPCHANDLE* phServer, DWORD* pdwMaxAge, DWORD dwTransactionID,
                                   DWORD* pdwCancelID, HRESULT** ppErrors)
{
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        // Same transaction kind as Read; only the per-item ages differ, and their array must be
        // present.
        return StartAsyncItems(TransactionRead, dwCount, phServer, pdwMaxAge != nullptr, pdwMaxAge, nullptr, nullptr,
                               dwTransactionID, pdwCancelID, ppErrors);
    });
}

STDMETHODIMP CQELGroup::WriteVQT(DWORD dwCount, OPCHANDLE* phServer, OPCITEMVQT* pItemVQT, DWORD dwTransactionID,
                                 DWORD* pdwCancelID, HRESULT** ppErrors)
{
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        // Same transaction kind as Write, but the values travel as VQT records and the plain value
        // array stays null.
        return StartAsyncItems(TransactionWrite, dwCount, phServer, pItemVQT != nullptr, nullptr, nullptr, pItemVQT,
                               dwTransactionID, pdwCancelID, ppErrors);
    });
}

// The checks run in a fixed order: the cancel ID is zeroed before anything else, so every failing
// path leaves it 0, and a removed group reports E_FAIL even when its arguments are also bad.
HRESULT CQELGroup::CheckAsyncCall(bool argumentsValid, DWORD* cancelID)
{
    if (cancelID != nullptr)
        *cancelID = 0;
    if (m_removed)
        return CHECK_HRESULT(E_FAIL);
    if (!argumentsValid || cancelID == nullptr)
        return CHECK_HRESULT(E_INVALIDARG);
    return S_OK;
}

// Shared by the four item calls; ownArrayGiven tells whether the call's own per-item array
// (values, VQTs or ages) was supplied.
HRESULT CQELGroup::StartAsyncItems(int kind, DWORD count, OPCHANDLE* handles, bool ownArrayGiven,
                                   const DWORD* maxAges, const VARIANT* values, const OPCITEMVQT* vqts,
                                   DWORD transactionID, DWORD* cancelID, HRESULT** ppErrors)
{
    // Runs before any check, so every early return below happens after the error output was
    // cleared.
    ClearOutput(ppErrors);
    // A NULL handle array names no item either.
    const bool argumentsValid = count != 0 && handles != nullptr && ownArrayGiven && ppErrors != nullptr;
    if (const HRESULT checked = CheckAsyncCall(argumentsValid, cancelID); FAILED(checked))
        return checked;
    CComTaskMemPtr<HRESULT> errors;
    // One entry per requested handle; RunAsyncTransaction fills index i with item i's error.
    if (!errors.Allocate(count))
        return CHECK_HRESULT(E_OUTOFMEMORY);
    // The scalar maxAge is 0 here; item calls carry any ages in the per-item array instead.
    const HRESULT hr =
        RunAsyncTransaction(kind, 0, count, handles, maxAges, values, vqts, transactionID, cancelID, errors.Get());
    // The array is not detached on failure, so the client receives no error array.
    if (FAILED(hr))
        return hr;
    *ppErrors = errors.Detach();
    // S_FALSE still hands out the array, so the client can see which items failed.
    return hr;
}

// Serves both the item calls and refreshes; errors may be null, as a refresh passes it.
HRESULT CQELGroup::RunAsyncTransaction(int kind, DWORD maxAge, DWORD count, const OPCHANDLE* handles,
                                       const DWORD* maxAges, const VARIANT* values, const OPCITEMVQT* vqts,
                                       DWORD transactionID, DWORD* cancelID, HRESULT* errors)
{
    // A zero count must come with no handle array, and a nonzero count with one.
    EnsureArgument((count == 0) == (handles == nullptr));
    EnsureArgument(count != 0 || (errors == nullptr && values == nullptr));
    EnsureArgument(cancelID != nullptr);
    // Returns before a transaction is created, so nothing is registered and nothing needs undoing.
    if (!HasConnectedSink())
        return CONNECT_E_NOCONNECTION;
    // Owned here until registration and Start succeed; any early return or throw before the
    // release below deletes it.
    std::unique_ptr<CQELTransaction> transaction(CreateTransaction());
    if (!transaction)
        return CHECK_HRESULT(E_OUTOFMEMORY);
    transaction->Prepare(kind, maxAge, count, handles, maxAges, values, vqts);
    CTransactionHandleMap& map = GetTransactionHandleMap();
    // Registered before Start so the handle exists while the transaction runs; the same value is
    // given to the client as its cancel ID.
    const DWORD handle = map.AddObject(transaction.get());
    *cancelID = handle;
    HRESULT result = S_OK;
    bool anyValid = false;
    // Example: three handles where only the second is unknown give errors {S_OK, failure, S_OK},
    // result S_FALSE and anyValid true, so the transaction still starts.
    for (DWORD i = 0; i < count; ++i)
    {
        const HRESULT error = transaction->GetItemError(i);
        if (errors != nullptr)
            errors[i] = error;
        if (FAILED(error))
            result = S_FALSE;
        else
            anyValid = true;
    }
    // Example: two handles that both fail leave anyValid false, and the transaction is
    // unregistered without being started.
    if (!anyValid)
    {
        // Nothing to do: no callback will follow, and the cancel ID names nothing.
        map.RemoveObject(handle);
        // S_FALSE is not FAILED, so StartAsyncItems still returns the per-item errors.
        return S_FALSE;
    }
    // Set only once at least one item is valid; the handle and client ID are what the completion
    // later reports.
    transaction->SetHandle(handle);
    transaction->SetClientTransactionID(transactionID);
    try
    {
        transaction->Start(nullptr);
    }
    catch (...)
    {
        // Requests queued before the raise may have completed it already, and the
        // completion deleted it: only one still in the map is this call's to end.
        CSynCriticalSectionLock lock(&map.GetLock());
        CQELTransaction* registered = nullptr;
        // Both the lookup and the pointer match are needed: only a transaction still registered
        // under this handle as this very object may be cancelled and removed here.
        if (map.Lookup(handle, registered) && registered == transaction.get())
        {
            transaction->Cancel();
            map.RemoveObject(handle);
        }
        else
            transaction.release();
        // The exception goes on to the caller after the cleanup.
        throw;
    }
    // The transaction belongs to the map now; the IO-completion step deletes it.
    transaction.release();
    // S_OK when every item was valid, S_FALSE when some were not.
    return result;
}

STDMETHODIMP CQELGroup::Refresh2(OPCDATASOURCE dwSource, DWORD dwTransactionID, DWORD* pdwCancelID)
{
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        // Only the cache and device sources are accepted, and Refresh2 also rejects a zero
        // transaction ID, which RefreshMaxAge does not check.
        const bool sourceValid = dwSource == OPC_DS_CACHE || dwSource == OPC_DS_DEVICE;
        if (const HRESULT checked = CheckAsyncCall(dwTransactionID != 0 && sourceValid, pdwCancelID); FAILED(checked))
            return checked;
        // A cache refresh becomes MaxAgeNever and a device refresh becomes age 0.
        return StartRefresh(dwSource == OPC_DS_CACHE ? MaxAgeNever : 0, dwTransactionID, pdwCancelID);
    });
}

STDMETHODIMP CQELGroup::RefreshMaxAge(DWORD dwMaxAge, DWORD dwTransactionID, DWORD* pdwCancelID)
{
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        // Only the cancel-ID pointer is checked; any age and any transaction ID are accepted.
        if (const HRESULT checked = CheckAsyncCall(true, pdwCancelID); FAILED(checked))
            return checked;
        return StartRefresh(dwMaxAge, dwTransactionID, pdwCancelID);
    });
}

HRESULT CQELGroup::StartRefresh(DWORD maxAge, DWORD transactionID, DWORD* cancelID)
{
    // An inactive group or one without active items fails before the sink is checked.
    if (!m_active || !HasActiveItem())
        return CHECK_HRESULT(E_FAIL);
    if (!HasConnectedSink())
        return CONNECT_E_NOCONNECTION;
    return RefreshActiveItems(maxAge, transactionID, cancelID);
}

// Copies the server handles of the active items into a local vector, which lives only for the
// length of this call.
HRESULT CQELGroup::RefreshActiveItems(DWORD maxAge, DWORD transactionID, DWORD* cancelID)
{
    std::vector<OPCHANDLE> handles;
    POSITION position = m_items.GetStartPosition();
    while (position != nullptr)
    {
        CQELItem* item = m_items.GetNext(position);
        if (item->IsActive())
            handles.push_back(item->GetServerHandle());
    }
    // No active item gives the same E_FAIL that StartRefresh returns.
    if (handles.empty())
        return CHECK_HRESULT(E_FAIL);
    // No error array is passed: a refresh reports its per-item failures only through an S_FALSE
    // result.
    return RunAsyncTransaction(TransactionRefresh, maxAge, static_cast<DWORD>(handles.size()), handles.data(),
                               nullptr, nullptr, nullptr, transactionID, cancelID, nullptr);
}

STDMETHODIMP CQELGroup::Cancel2(DWORD dwCancelID)
{
    return ExceptionBarrier([&]() -> HRESULT {
        DWORD clientTransactionID = 0;
        {
            ObjectLock lock(this);
            // Unlike the other calls, only the removed flag is checked; the sink is not.
            if (m_removed)
                return CHECK_HRESULT(E_FAIL);
            // The transaction stays held, as CLockedTransaction holds it, until the Unlock call
            // below.
            CLockedTransaction transaction(dwCancelID);
            // An unknown cancel ID and one belonging to another group both fail the same way.
            if (!transaction || transaction->GetGroup() != this)
                return CHECK_HRESULT(E_FAIL);
            // When CancelTransaction reports failure, the transaction is left registered and
            // untouched.
            if (!CancelTransaction(transaction.Get()))
                return CHECK_HRESULT(E_FAIL);
            // Read now, because the transaction is deleted when this block ends.
            clientTransactionID = transaction->GetClientTransactionID();
            // Declared after the locked handle, so it is destroyed first; this happens after the
            // explicit Unlock, so the object is deleted only once it is no longer held.
            std::unique_ptr<CQELTransaction> cancelled(transaction.Get());
            // RemoveObject must succeed, or EnsureArgument throws.
            EnsureArgument(GetTransactionHandleMap().RemoveObject(dwCancelID));
            transaction.Unlock();
        }
        // On the caller's thread, before Cancel2 returns, with no lock held.
        SendCancelComplete(clientTransactionID);
        return S_OK;
    });
}

STDMETHODIMP CQELGroup::SetEnable(BOOL bEnable)
{
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        // The removed check comes before the sink check.
        if (m_removed)
            return CHECK_HRESULT(E_FAIL);
        if (!HasConnectedSink())
            return CONNECT_E_NOCONNECTION;
        // Any nonzero BOOL counts as enabling.
        SetCallbacksEnabled(bEnable != FALSE);
        return S_OK;
    });
}

STDMETHODIMP CQELGroup::GetEnable(BOOL* pbEnable)
{
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        // Zeroed first so every failing path leaves FALSE; the removed check precedes the null
        // check.
        if (pbEnable != nullptr)
            *pbEnable = FALSE;
        if (m_removed)
            return CHECK_HRESULT(E_FAIL);
        if (pbEnable == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        if (!HasConnectedSink())
            return CONNECT_E_NOCONNECTION;
        *pbEnable = m_callbacksEnabled ? TRUE : FALSE;
        return S_OK;
    });
}

// IOPCItemDeadbandMgt ---------------------------------------------------------------------------

STDMETHODIMP CQELGroup::SetItemDeadband(DWORD dwCount, OPCHANDLE* phServer, FLOAT* pPercentDeadband,
                                        HRESULT** ppErrors)
{
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        // The percent array must be present, and CheckItemsCall also validates the count, the
        // handles and the error output.
        if (const HRESULT checked = CheckItemsCall(dwCount, phServer, pPercentDeadband != nullptr, ppErrors);
            FAILED(checked))
            return checked;
        // Index i of the deadband array pairs with index i of phServer; ForEachHandle records each
        // item's result.
        return ForEachHandle(dwCount, phServer, ppErrors,
                             [&](DWORD i, CQELItem& item) { return item.SetDeadband(pPercentDeadband[i]); });
    });
}

STDMETHODIMP CQELGroup::GetItemDeadband(DWORD dwCount, OPCHANDLE* phServer, FLOAT** ppPercentDeadband,
                                        HRESULT** ppErrors)
{
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        // The deadband output is cleared before the checks, so early returns leave it cleared.
        ClearOutput(ppPercentDeadband);
        if (const HRESULT checked = CheckItemsCall(dwCount, phServer, ppPercentDeadband != nullptr, ppErrors);
            FAILED(checked))
            return checked;
        CComTaskMemPtr<FLOAT> deadbands;
        if (!deadbands.Allocate(dwCount))
            return CHECK_HRESULT(E_OUTOFMEMORY);
        // A failed item's entry is 0.0, never what the allocator left there.
        for (DWORD i = 0; i < dwCount; ++i)
            deadbands.Get()[i] = 0.0f;
        // Entries for unknown handles are never visited and keep the 0.0 written above.
        const HRESULT hr = ForEachHandle(dwCount, phServer, ppErrors, [&](DWORD i, CQELItem& item) {
            const HRESULT got = item.GetDeadband(&deadbands.Get()[i]);
            if (FAILED(got))
                deadbands.Get()[i] = 0.0f;
            return got;
        });
        // On failure neither array is handed out.
        if (FAILED(hr))
            return hr;
        *ppPercentDeadband = deadbands.Detach();
        return hr;
    });
}

STDMETHODIMP CQELGroup::ClearItemDeadband(DWORD dwCount, OPCHANDLE* phServer, HRESULT** ppErrors)
{
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (const HRESULT checked = CheckItemsCall(dwCount, phServer, true, ppErrors); FAILED(checked))
            return checked;
        // No extra array, so only the count, the handles and ppErrors are validated.
        return ForEachHandle(dwCount, phServer, ppErrors, [](DWORD, CQELItem& item) { return item.ClearDeadband(); });
    });
}
