// The server's calls on items named by their IDs, outside any client group: the item
// properties (IOPCItemProperties) and the reads and writes of IOPCItemIO, which go
// through the private group.
#include "opcserver/objects/QELServer.h"

#include "foundation/com/CoTaskStringArray.h"
#include "foundation/com/CoTaskStrings.h"
#include "foundation/com/HResultTrap.h"
#include "idl/OpcError.h"
#include "opcserver/base/OPCUtils.h"
#include "opcserver/objects/GroupCallOutputs.h"
#include "opcserver/objects/QELGroup.h"
#include "opcserver/runtime/QELComponent.h"
#include "opcserver/runtime/QELProperty.h"
#include "opcserver/runtime/QELTreeGuard.h"
#include "platform/ComTaskMemPtr.h"
#include "platform/ExceptionBarrier.h"
#include "platform/InvalidArgException.h"

#include <vector>

namespace
{
// The items one IOPCItemIO call adds to the private group; they leave it again when
// the call ends, whichever way.
class CPrivateGroupItems
{
public:
    // The group is not owned here and must outlive this object, because the destructor removes the
    // added items from it.
    explicit CPrivateGroupItems(CQELGroup* group) : m_group(group) {}
    CPrivateGroupItems(const CPrivateGroupItems&) = delete;
    CPrivateGroupItems& operator=(const CPrivateGroupItems&) = delete;
    // Runs when the IOPCItemIO call ends, after the read or write, so the private group never
    // keeps the call's items on any return path.
    ~CPrivateGroupItems()
    {
        // The list is empty when Add was never called or when AddItems itself failed; then nothing
        // is removed.
        if (m_handles.empty())
            return;
        CComTaskMemPtr<HRESULT> errors;
        // Handles left at 0 for refused items are passed along with the rest; the per-item errors
        // are freed with errors and never looked at.
        m_group->RemoveItems(static_cast<DWORD>(m_handles.size()), m_handles.data(), &errors);
    }

    // Adds one item per ID, inactive (bActive FALSE, which InitOPCITEMDEF does not
    // give); the failure of the call itself is returned.
    HRESULT Add(DWORD count, LPCWSTR* itemIDs)
    {
        // One definition per ID, in the caller's order, so index i of every later array belongs to
        // ID i.
        std::vector<OPCITEMDEF> definitions(count);
        for (DWORD i = 0; i < count; ++i)
        {
            InitOPCITEMDEF(&definitions[i]);
            definitions[i].bActive = FALSE;
            // A null ID becomes an empty string, so AddItems always gets a string and refuses that
            // item on its own instead of failing the whole call.
            definitions[i].szItemID = const_cast<LPWSTR>(itemIDs[i] != nullptr ? itemIDs[i] : L"");
            definitions[i].szAccessPath = const_cast<LPWSTR>(L"");
        }
        OPCITEMRESULT* results = nullptr;
        HRESULT* errors = nullptr;
        const HRESULT hr = m_group->AddItems(count, definitions.data(), &results, &errors);
        // On failure m_handles stays empty, so the destructor removes nothing and MergeAddErrors
        // changes nothing.
        if (FAILED(hr))
            return hr;
        // Takes the errors array so it is freed on every return from here on.
        CComTaskMemPtr<HRESULT> errorBlock(errors);
        m_handles.assign(count, 0);
        m_addErrors.assign(count, S_OK);
        for (DWORD i = 0; i < count; ++i)
        {
            // If AddItems gave no errors array, every item counts as refused with E_FAIL.
            m_addErrors[i] = errors != nullptr ? errors[i] : E_FAIL;
            // Only accepted items get a handle; refused ones stay 0, which is the mark
            // MergeAddErrors looks for.
            if (SUCCEEDED(m_addErrors[i]) && results != nullptr)
                m_handles[i] = results[i].hServer;
        }
        if (results != nullptr)
            FreeOPCITEMRESULTArray(count, results);
        // Succeeds even if every item was refused; those errors reach the caller only through
        // MergeAddErrors.
        return S_OK;
    }
    // Handles in ID order with 0 for each refused ID; the read or write is given the whole array.
    OPCHANDLE* GetHandles() { return m_handles.data(); }
    // Items refused by AddItems keep the AddItems error, not the invalid handle.
    void MergeAddErrors(HRESULT* errors) const
    {
        // No errors array to patch, as when the read or write left ppErrors empty.
        if (errors == nullptr)
            return;
        // Example: IDs A and B where B is refused gives handles {h, 0}; the read's error for index
        // 1 is replaced by B's AddItems error, index 0 is kept.
        for (size_t i = 0; i < m_handles.size(); ++i)
            if (m_handles[i] == 0)
                errors[i] = m_addErrors[i];
    }

private:
    CQELGroup* m_group;
    // Runs parallel to m_addErrors: entry i belongs to the caller's ID i.
    std::vector<OPCHANDLE> m_handles;
    std::vector<HRESULT> m_addErrors;
};
}

// leaf is null on every failure, so callers may test either the result or the pointer.
HRESULT CQELServer::LookupOPCLeaf(LPCWSTR itemID, CQELLeaf*& leaf)
{
    leaf = nullptr;
    CQELLeafBase* found = nullptr;
    const HRESULT hr = m_component->LookupLeaf(NarrowText(itemID), GetCurrentLocale(), found);
    if (FAILED(hr))
        return CHECK_HRESULT(hr);
    // A leaf found under the ID that is not a CQELLeaf is reported as an unknown item.
    leaf = dynamic_cast<CQELLeaf*>(found);
    return leaf != nullptr ? S_OK : CHECK_HRESULT(OPC_E_UNKNOWNITEMID);
}

// IOPCItemProperties -------------------------------------------------------------------

STDMETHODIMP CQELServer::QueryAvailableProperties(LPWSTR szItemID, DWORD* pdwCount, DWORD** ppPropertyIDs,
                                                  LPWSTR** ppDescriptions, VARTYPE** ppvtDataTypes)
{
    CRunningCall call(m_runningCalls);
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        // The taken-down check comes before the outputs are cleared, so in that case they are left
        // as the caller passed them.
        if (m_takenDown)
            return CHECK_HRESULT(E_FAIL);
        // Held until the lambda returns, while the leaf and its properties are used.
        CQELTreeReadAccess tree;
        // Every output that can be written is cleared before validation, so a failure after this
        // point leaves the caller with 0 and nulls.
        if (pdwCount != nullptr)
            *pdwCount = 0;
        if (ppPropertyIDs != nullptr)
            *ppPropertyIDs = nullptr;
        if (ppDescriptions != nullptr)
            *ppDescriptions = nullptr;
        if (ppvtDataTypes != nullptr)
            *ppvtDataTypes = nullptr;
        if (pdwCount == nullptr || ppPropertyIDs == nullptr || ppDescriptions == nullptr || ppvtDataTypes == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        CQELLeaf* leaf = nullptr;
        const HRESULT found = LookupOPCLeaf(szItemID, leaf);
        if (FAILED(found))
            return found;
        const DWORD count = static_cast<DWORD>(leaf->GetPropertyCount());
        CComTaskMemPtr<DWORD> ids;
        CCoTaskStringArray descriptions;
        CComTaskMemPtr<VARTYPE> types;
        // Returns before any output is set; the holders still own what was allocated.
        if (!ids.Allocate(count) || !descriptions.Allocate(count) || !types.Allocate(count))
            return CHECK_HRESULT(E_OUTOFMEMORY);
        // Fills exactly count IDs, the number GetPropertyCount reported.
        leaf->ListPropertyIDs(ids.Get());
        for (DWORD i = 0; i < count; ++i)
        {
            CQELProperty* property = nullptr;
            // Every ID the leaf lists must also be known to the component.
            EnsureArgument(m_component->LookupProperty(ids[i], property));
            types[i] = property->GetDataType();
            // A failed copy returns while the outputs are still cleared; the caller gets nothing
            // partial.
            if (FAILED(CoTaskAllocCString(property->GetDescription(), descriptions.Slot(i), false)))
                return CHECK_HRESULT(E_OUTOFMEMORY);
        }
        *pdwCount = count;
        *ppPropertyIDs = ids.Detach();
        *ppDescriptions = descriptions.Release();
        *ppvtDataTypes = types.Detach();
        return S_OK;
    });
}

// Shared by GetItemProperties and LookupItemIDs: clears both outputs first, then rejects a zero
// count or any null argument, then finds the leaf.
template <class Output>
HRESULT CQELServer::LookupLeafOfPropertyCall(LPCWSTR itemID, DWORD count, const DWORD* propertyIDs, Output** output,
                                             HRESULT** errors, CQELLeaf*& leaf)
{
    leaf = nullptr;
    ClearOutput(output);
    ClearOutput(errors);
    if (count == 0 || output == nullptr || errors == nullptr || itemID == nullptr || propertyIDs == nullptr)
        return CHECK_HRESULT(E_INVALIDARG);
    return LookupOPCLeaf(itemID, leaf);
}

STDMETHODIMP CQELServer::GetItemProperties(LPWSTR szItemID, DWORD dwCount, DWORD* pdwPropertyIDs,
                                           VARIANT** ppvData, HRESULT** ppErrors)
{
    CRunningCall call(m_runningCalls);
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (m_takenDown)
            return CHECK_HRESULT(E_FAIL);
        CQELTreeReadAccess tree;
        CQELLeaf* leaf = nullptr;
        const HRESULT found = LookupLeafOfPropertyCall(szItemID, dwCount, pdwPropertyIDs, ppvData, ppErrors, leaf);
        if (FAILED(found))
            return found;
        // Both arrays are sized by dwCount, one entry per requested property ID.
        CComTaskMemPtr<VARIANT> values;
        CComTaskMemPtr<HRESULT> errors;
        if (!values.Allocate(dwCount) || !errors.Allocate(dwCount))
            return CHECK_HRESULT(E_OUTOFMEMORY);
        // Each VARIANT is initialized before filling, so one whose property fails is still a valid
        // empty value.
        InitVariantArray(dwCount, values.Get());
        for (DWORD i = 0; i < dwCount; ++i)
        {
            // Preset to S_OK; GetPropertyValue writes a failure into it by reference.
            errors[i] = S_OK;
            leaf->GetPropertyValue(pdwPropertyIDs[i], GetCurrentLocale(), &values[i], errors[i]);
        }
        *ppvData = values.Detach();
        *ppErrors = errors.Detach();
        // The overall result is derived from the per-item errors.
        return ResultOfItems(dwCount, *ppErrors);
    });
}

STDMETHODIMP CQELServer::LookupItemIDs(LPWSTR szItemID, DWORD dwCount, DWORD* pdwPropertyIDs,
                                       LPWSTR** ppszNewItemIDs, HRESULT** ppErrors)
{
    CRunningCall call(m_runningCalls);
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (m_takenDown)
            return CHECK_HRESULT(E_FAIL);
        CQELTreeReadAccess tree;
        CQELLeaf* leaf = nullptr;
        const HRESULT found = LookupLeafOfPropertyCall(szItemID, dwCount, pdwPropertyIDs, ppszNewItemIDs, ppErrors, leaf);
        if (FAILED(found))
            return found;
        CCoTaskStringArray ids;
        CComTaskMemPtr<HRESULT> errors;
        if (!ids.Allocate(dwCount) || !errors.Allocate(dwCount))
            return CHECK_HRESULT(E_OUTOFMEMORY);
        for (DWORD i = 0; i < dwCount; ++i)
        {
            CString text;
            // On failure text stays empty but is still copied, so every slot holds a string.
            errors[i] = leaf->GetPropertyItemID(pdwPropertyIDs[i], text);
            if (FAILED(CoTaskAllocCString(text, ids.Slot(i), false)))
                return CHECK_HRESULT(E_OUTOFMEMORY);
        }
        *ppszNewItemIDs = ids.Release();
        *ppErrors = errors.Detach();
        return ResultOfItems(dwCount, *ppErrors);
    });
}

// IOPCItemIO ---------------------------------------------------------------------------

STDMETHODIMP CQELServer::Read(DWORD dwCount, LPCWSTR* pszItemIDs, DWORD* pdwMaxAge, VARIANT** ppvValues,
                              WORD** ppwQualities, FILETIME** ppftTimeStamps, HRESULT** ppErrors)
{
    CRunningCall call(m_runningCalls);
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (m_takenDown)
            return CHECK_HRESULT(E_FAIL);
        if (ppvValues != nullptr)
            *ppvValues = nullptr;
        if (ppwQualities != nullptr)
            *ppwQualities = nullptr;
        if (ppftTimeStamps != nullptr)
            *ppftTimeStamps = nullptr;
        if (ppErrors != nullptr)
            *ppErrors = nullptr;
        // Unlike the property calls, a missing max-age array is also refused.
        if (dwCount == 0 || pszItemIDs == nullptr || pdwMaxAge == nullptr || ppvValues == nullptr ||
            ppwQualities == nullptr || ppftTimeStamps == nullptr || ppErrors == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        EnsureArgument(m_privateGroup != nullptr);
        // Items are removed when this leaves scope, after ReadMaxAge has filled the outputs.
        CPrivateGroupItems items(m_privateGroup);
        const HRESULT added = items.Add(dwCount, pszItemIDs);
        // Only a failure of AddItems as a whole ends the call; refused single IDs still go on to
        // the read.
        if (FAILED(added))
            return CHECK_HRESULT(added);
        // Refused IDs are read with handle 0; their errors are replaced below.
        const HRESULT read = m_privateGroup->ReadMaxAge(dwCount, items.GetHandles(), pdwMaxAge, ppvValues,
                                                        ppwQualities, ppftTimeStamps, ppErrors);
        // Merged only on success, since only then is an errors array filled.
        if (SUCCEEDED(read))
            items.MergeAddErrors(*ppErrors);
        return read;
    });
}

STDMETHODIMP CQELServer::WriteVQT(DWORD dwCount, LPCWSTR* pszItemIDs, OPCITEMVQT* pItemVQT, HRESULT** ppErrors)
{
    CRunningCall call(m_runningCalls);
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (m_takenDown)
            return CHECK_HRESULT(E_FAIL);
        if (ppErrors != nullptr)
            *ppErrors = nullptr;
        if (dwCount == 0 || pszItemIDs == nullptr || pItemVQT == nullptr || ppErrors == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        EnsureArgument(m_privateGroup != nullptr);
        CPrivateGroupItems items(m_privateGroup);
        const HRESULT added = items.Add(dwCount, pszItemIDs);
        if (FAILED(added))
            return CHECK_HRESULT(added);
        // As in Read, refused IDs go in with handle 0 and their write errors are then replaced by
        // the AddItems errors.
        const HRESULT written = m_privateGroup->WriteVQT(dwCount, items.GetHandles(), pItemVQT, ppErrors);
        if (SUCCEEDED(written))
            items.MergeAddErrors(*ppErrors);
        return written;
    });
}
