// The server's browsing: the browse position and IOPCBrowseServerAddressSpace with its
// enumerators, and IOPCBrowse: item properties per item ID, and Browse with its pages
// and continuation points.
#include "opcserver/objects/QELServer.h"

#include "foundation/com/CoTaskStrings.h"
#include "foundation/com/HResultTrap.h"
#include "foundation/threads/LocalThreadPriority.h"
#include "idl/OpcError.h"
#include "opcserver/base/OPCUtils.h"
#include "opcserver/objects/QELEnumAccessPath.h"
#include "opcserver/objects/QELEnumItemID.h"
#include "opcserver/runtime/QELBranchBase.h"
#include "opcserver/runtime/QELComponent.h"
#include "opcserver/runtime/QELProperty.h"
#include "opcserver/runtime/QELTreeGuard.h"
#include "platform/ComPtr.h"
#include "platform/ComTaskMemPtr.h"
#include "platform/ComVariant.h"
#include "platform/ExceptionBarrier.h"
#include "platform/InvalidArgException.h"

#include <algorithm>
#include <vector>

namespace
{
// ChangeBrowsePosition with OPC_BROWSE_DOWN goes no deeper than this.
constexpr size_t MaxBrowseDownDepth = 20;
// A Browse page when the client names no size.
constexpr DWORD DefaultBrowsePageSize = 5000;

// An item ID that is malformed or names nothing is an invalid argument to the calls
// that browse to it; other failures pass on.
HRESULT InvalidArgOnLookupFailure(HRESULT hr)
{
    // Only the two lookup codes for a bad or unknown ID are rewritten; for example
    // OPC_E_UNKNOWNITEMID becomes E_INVALIDARG, while E_OUTOFMEMORY or any other failure, and
    // every success code, comes back unchanged.
    return hr == OPC_E_INVALIDITEMID || hr == OPC_E_UNKNOWNITEMID ? E_INVALIDARG : hr;
}
}

// Browse position ---------------------------------------------------------------------

bool CQELServer::IsFlatNamespace() const
{
    // A flat namespace has no browse position: ChangeBrowsePosition fails on it, BrowseOPCItemIDs
    // ignores the filter type and lists leaves, and GetItemID hands back the client's name as the
    // item ID.
    return m_component->GetNamespaceType() == OPC_NS_FLAT;
}

// The stack is valid only for the generation stamped in m_browseGeneration; the tree access passed
// in is what the stamp is compared against. A NULL result comes only from an empty stack over a
// component without a root, and every caller answers E_FAIL to it.
CQELBranchBase* CQELServer::RefreshBrowsePosition(const CQELTreeReadAccess& tree)
{
    // A position set on an earlier tree names branches that are gone.
    if (!tree.IsCurrent(m_browseGeneration))
    {
        // Clearing before restamping means the stack never holds branches from a generation other
        // than the stamped one; the next call then starts from the root of the new tree.
        m_browsePositions.clear();
        m_browseGeneration = CQELTreeGuard::GetInstance().GetGeneration();
    }
    if (!m_browsePositions.empty())
        return m_browsePositions.back();
    return m_component->GetRoot();
}

// At the root the stack is empty, so going up fails with E_FAIL and leaves the position as it was.
HRESULT CQELServer::BrowseUp()
{
    if (m_browsePositions.empty())
        return E_FAIL;
    m_browsePositions.pop_back();
    return S_OK;
}

// The child is searched only among the current branch's child branches, by browse name in the
// current locale; on a miss the stack is left unchanged.
HRESULT CQELServer::BrowseDown(LPCSTR name)
{
    // With 20 branches already on the stack a further step down is refused; BrowseTo with an item
    // ID is not counted against this depth.
    if (m_browsePositions.size() >= MaxBrowseDownDepth)
        return E_FAIL;
    CQELBranchBase* current = m_browsePositions.empty() ? m_component->GetRoot() : m_browsePositions.back();
    CQELBranchBase* child = nullptr;
    if (!current->FindBranchByBrowseName(name, GetCurrentLocale(), child))
        return CHECK_HRESULT(E_INVALIDARG);
    m_browsePositions.push_back(child);
    return S_OK;
}

// NULL is an invalid argument, an empty string returns to the root, and any other text is taken as
// the full item ID of a branch.
HRESULT CQELServer::BrowseTo(LPCWSTR text)
{
    if (text == nullptr)
        return CHECK_HRESULT(E_INVALIDARG);
    if (*text == L'\0')
    {
        BrowseToRoot();
        return S_OK;
    }
    return BrowseToItemID(NarrowText(text));
}

void CQELServer::BrowseToRoot()
{
    m_browsePositions.clear();
}

// The lookup runs against the whole address space, not relative to the current position, so the
// new position does not depend on the old one.
HRESULT CQELServer::BrowseToItemID(LPCSTR id)
{
    CQELBranchBase* branch = nullptr;
    const HRESULT hr = InvalidArgOnLookupFailure(m_component->LookupBranch(id, GetCurrentLocale(), branch));
    if (FAILED(hr))
        return CHECK_HRESULT(hr);
    // The chain from the branch up to below the root, the branch at the head.
    std::vector<CQELBranchBase*> chain;
    CQELBranchBase* root = m_component->GetRoot();
    // The walk stops below the root, or at a branch without a parent. For a branch C under B under
    // A, where A is a child of the root, the chain is [C, B, A].
    for (CQELBranchBase* node = branch; node != nullptr && node != root; node = node->GetParent())
        chain.push_back(node);
    // Reversing gives [A, B, C], so the named branch ends up at the back as the current position.
    // When the item ID names the root itself the chain is empty and the position is the root.
    m_browsePositions.assign(chain.rbegin(), chain.rend());
    return S_OK;
}

// IOPCBrowseServerAddressSpace ---------------------------------------------------------

STDMETHODIMP CQELServer::QueryOrganization(OPCNAMESPACETYPE* pNameSpaceType)
{
    // The guard counts the call before the object lock is taken and stays in place until the
    // barrier has returned. An unload waiting in WaitForCallsToEnd therefore also sees calls that
    // are still queued on the lock.
    CRunningCall call(m_runningCalls);
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (m_takenDown)
            return CHECK_HRESULT(E_FAIL);
        if (pNameSpaceType == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        *pNameSpaceType = static_cast<OPCNAMESPACETYPE>(m_component->GetNamespaceType());
        return S_OK;
    });
}

STDMETHODIMP CQELServer::ChangeBrowsePosition(OPCBROWSEDIRECTION dwBrowseDirection, LPCWSTR szString)
{
    CRunningCall call(m_runningCalls);
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (m_takenDown)
            return CHECK_HRESULT(E_FAIL);
        // The priority is lowered only for the length of this call. The tree access object stays
        // alive until the lambda ends, and RefreshBrowsePosition checks it.
        CLocalThreadPriority priority(THREAD_PRIORITY_LOWEST);
        CQELTreeReadAccess tree;
        if (IsFlatNamespace())
            return E_FAIL;
        // The position is brought up to the current tree before any step is taken, so UP and DOWN
        // act on branches of the current tree and not on stale ones.
        if (RefreshBrowsePosition(tree) == nullptr)
            return E_FAIL;
        switch (dwBrowseDirection)
        {
        case OPC_BROWSE_UP:
            return BrowseUp();
        case OPC_BROWSE_DOWN:
            // A NULL name narrows to an empty string, which is looked up as a browse name like any
            // other.
            return BrowseDown(NarrowText(szString));
        case OPC_BROWSE_TO:
            return BrowseTo(szString);
        default:
            return CHECK_HRESULT(E_INVALIDARG);
        }
    });
}

STDMETHODIMP CQELServer::BrowseOPCItemIDs(OPCBROWSETYPE dwBrowseFilterType, LPCWSTR szFilterCriteria,
                                          VARTYPE vtDataTypeFilter, DWORD dwAccessRightsFilter,
                                          LPENUMSTRING* ppIEnumString)
{
    CRunningCall call(m_runningCalls);
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (m_takenDown)
            return CHECK_HRESULT(E_FAIL);
        CLocalThreadPriority priority(THREAD_PRIORITY_LOWEST);
        CQELTreeReadAccess tree;
        if (ppIEnumString == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        *ppIEnumString = nullptr;
        // Leaves is the default because, in a flat namespace, the switch is skipped entirely. An
        // unknown filter type is rejected only in a hierarchical one.
        int mode = CQELEnumNode::ModeLeaves;
        if (!IsFlatNamespace())
        {
            switch (dwBrowseFilterType)
            {
            case OPC_BRANCH:
                mode = CQELEnumNode::ModeBranches;
                break;
            case OPC_LEAF:
                mode = CQELEnumNode::ModeLeaves;
                break;
            case OPC_FLAT:
                mode = CQELEnumNode::ModeFlat;
                break;
            default:
                return CHECK_HRESULT(E_INVALIDARG);
            }
        }
        CQELBranchBase* start = RefreshBrowsePosition(tree);
        if (start == nullptr)
            return E_FAIL;
        CComObject<CQELEnumItemID>* enumerator = nullptr;
        const HRESULT created = CComObject<CQELEnumItemID>::CreateInstance(&enumerator);
        if (FAILED(created))
            return CHECK_HRESULT(created);
        // The holder owns the new enumerator's reference, so every early return below releases it;
        // Detach hands that reference to the client only on success.
        CComPtr<IEnumString> holder(static_cast<IEnumString*>(enumerator));
        enumerator->SetAddressSpace(m_component);
        enumerator->SetLCID(GetCurrentLocale());
        enumerator->SetMode(mode);
        // A branch listing ignores the filter criteria, while the data-type and access-rights
        // filters are passed on in every mode.
        if (mode != CQELEnumNode::ModeBranches)
            enumerator->SetNameFilter(NarrowText(szFilterCriteria));
        enumerator->SetDataTypeFilter(vtDataTypeFilter);
        enumerator->SetAccessRightsFilter(dwAccessRightsFilter);
        // The generation stamp is what lets the enumerator tell later that the tree it was made on
        // has been replaced.
        enumerator->SetGeneration(CQELTreeGuard::GetInstance().GetGeneration());
        enumerator->SetBranch(start);
        // Any success code from the first probe is passed back to the client together with the
        // enumerator; only a failure discards the enumerator.
        const HRESULT probed = enumerator->ProbeFirstUnguarded();
        if (FAILED(probed))
            return CHECK_HRESULT(probed);
        *ppIEnumString = holder.Detach();
        return probed;
    });
}

STDMETHODIMP CQELServer::GetItemID(LPWSTR szItemDataID, LPWSTR* szItemID)
{
    CRunningCall call(m_runningCalls);
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (m_takenDown)
            return CHECK_HRESULT(E_FAIL);
        CLocalThreadPriority priority(THREAD_PRIORITY_LOWEST);
        CQELTreeReadAccess tree;
        if (szItemID == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        *szItemID = nullptr;
        // A NULL data ID narrows to an empty string. In a hierarchical namespace that yields the
        // current branch's own item ID.
        const CString name = NarrowText(szItemDataID);
        CString id;
        if (IsFlatNamespace())
            id = name;
        else
        {
            CQELBranchBase* current = RefreshBrowsePosition(tree);
            if (current == nullptr)
                return E_FAIL;
            const LCID lcid = GetCurrentLocale();
            CQELLeafBase* leaf = nullptr;
            CQELBranchBase* branch = nullptr;
            // The order decides ties: a child leaf wins over a child branch of the same browse
            // name. A name matching neither is then tried as a full leaf item ID, which is
            // returned unchanged only when LookupLeaf answers exactly S_OK.
            if (name.IsEmpty())
                id = current->GetItemID(lcid);
            else if (current->FindLeafByBrowseName(name, lcid, leaf))
                id = leaf->GetItemID(lcid);
            else if (current->FindBranchByBrowseName(name, lcid, branch))
                id = branch->GetItemID(lcid);
            else if (m_component->LookupLeaf(name, lcid, leaf) == S_OK)
                id = name;
            else
                return CHECK_HRESULT(E_INVALIDARG);
        }
        return CHECK_HRESULT(CoTaskAllocCString(id, szItemID, false));
    });
}

STDMETHODIMP CQELServer::BrowseAccessPaths(LPCWSTR szItemID, LPENUMSTRING* ppIEnumString)
{
    CRunningCall call(m_runningCalls);
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (m_takenDown)
            return CHECK_HRESULT(E_FAIL);
        CLocalThreadPriority priority(THREAD_PRIORITY_LOWEST);
        CQELTreeReadAccess tree;
        if (ppIEnumString == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        *ppIEnumString = nullptr;
        CQELLeafBase* leaf = nullptr;
        // An unknown or malformed item ID becomes E_INVALIDARG; only leaves are looked up, so a
        // branch's ID fails here.
        const HRESULT found =
            InvalidArgOnLookupFailure(m_component->LookupLeaf(NarrowText(szItemID), GetCurrentLocale(), leaf));
        if (FAILED(found))
            return CHECK_HRESULT(found);
        CComObject<CQELEnumAccessPath>* enumerator = nullptr;
        const HRESULT created = CComObject<CQELEnumAccessPath>::CreateInstance(&enumerator);
        if (FAILED(created))
            return CHECK_HRESULT(created);
        CComPtr<IEnumString> holder(static_cast<IEnumString*>(enumerator));
        enumerator->SetAddressSpace(m_component);
        enumerator->SetStartNode(leaf);
        enumerator->SetGeneration(CQELTreeGuard::GetInstance().GetGeneration());
        const HRESULT probed = enumerator->ProbeFirstUnguarded();
        if (FAILED(probed))
            return CHECK_HRESULT(probed);
        *ppIEnumString = holder.Detach();
        return probed;
    });
}

// IOPCBrowse::GetProperties ------------------------------------------------------------

void CQELServer::FillItemProperties(CQELLeaf* leaf, bool all, DWORD count, const DWORD* ids, bool values,
                                    OPCITEMPROPERTIES& properties)
{
    // The structure is initialised first, so each early return leaves it holding no array.
    InitOPCITEMPROPERTIES(&properties);
    std::vector<DWORD> wanted;
    // With "all", the IDs come from the leaf in its own order; otherwise the client's IDs are used
    // as given, duplicates included.
    if (all)
    {
        POSITION position = nullptr;
        DWORD id = 0;
        for (bool more = leaf->GetFirstPropertyID(position, id); more; more = leaf->GetNextPropertyID(position, id))
            wanted.push_back(id);
    }
    else
        wanted.assign(ids, ids + count);
    if (wanted.empty())
        return;
    CComTaskMemPtr<OPCITEMPROPERTY> entries;
    // When the array cannot be allocated, E_OUTOFMEMORY goes into the structure rather than the
    // return value.
    if (!entries.Allocate(wanted.size()))
    {
        properties.hrErrorID = E_OUTOFMEMORY;
        return;
    }
    // Every entry is initialised before any is filled, so clearEntries can clear all of them,
    // including those not yet reached.
    for (size_t i = 0; i < wanted.size(); ++i)
        InitOPCITEMPROPERTY(&entries[i]);
    auto clearEntries = [&] {
        for (size_t i = 0; i < wanted.size(); ++i)
            ClearOPCITEMPROPERTY(&entries[i]);
    };
    const LCID lcid = GetCurrentLocale();
    HRESULT overall = S_OK;
    for (size_t i = 0; i < wanted.size(); ++i)
    {
        OPCITEMPROPERTY& entry = entries[i];
        entry.dwPropertyID = wanted[i];
        CComVariant value;
        // A property the leaf lacks fails only its own entry. With IDs {a, b} where the leaf has
        // only a, both entries are returned, the second holding OPC_E_INVALID_PID, and hrErrorID
        // ends as S_FALSE.
        if (!leaf->LookupPropertyValue(wanted[i], lcid, &value))
        {
            entry.hrErrorID = OPC_E_INVALID_PID;
            overall = S_FALSE;
            continue;
        }
        CQELProperty* property = nullptr;
        // The entries are cleared before EnsureArgument(false) is reached; if that ends in an
        // exception, GetProperties' catch block clears the outer array.
        if (!m_component->LookupProperty(wanted[i], property))
        {
            clearEntries();
            EnsureArgument(false);
        }
        entry.vtDataType = property->GetDataType();
        CString itemID;
        // A property without an item ID is not an error: szItemID then holds an empty string.
        if (FAILED(leaf->GetPropertyItemID(wanted[i], itemID)))
            itemID.Empty();
        // The value is copied only when values were asked for. Any failed allocation clears all
        // entries and reports E_OUTOFMEMORY with no array handed out.
        if (FAILED(CoTaskAllocCString(property->GetDescription(), &entry.szDescription, false)) ||
            FAILED(CoTaskAllocCString(itemID, &entry.szItemID, false)) ||
            (values && FAILED(VariantCopy(&entry.vValue, &value))))
        {
            clearEntries();
            properties.hrErrorID = E_OUTOFMEMORY;
            return;
        }
        entry.hrErrorID = S_OK;
    }
    // The count includes entries that failed with OPC_E_INVALID_PID, so it always equals the
    // number of IDs wanted.
    properties.dwNumProperties = static_cast<DWORD>(wanted.size());
    properties.pItemProperties = entries.Detach();
    properties.hrErrorID = overall;
}

// A failed leaf lookup is recorded in this item's hrErrorID, so the other items of the call still
// go ahead.
void CQELServer::GetLeafProperties(LPCWSTR itemID, bool values, DWORD count, const DWORD* ids,
                                   OPCITEMPROPERTIES& properties)
{
    InitOPCITEMPROPERTIES(&properties);
    CQELLeaf* leaf = nullptr;
    const HRESULT found = LookupOPCLeaf(itemID, leaf);
    if (FAILED(found))
    {
        properties.hrErrorID = found;
        return;
    }
    // A count of zero asks for every property here. Browse, by contrast, passes its own flag for
    // "all".
    FillItemProperties(leaf, count == 0, count, ids, values, properties);
}

STDMETHODIMP CQELServer::GetProperties(DWORD dwItemCount, LPWSTR* pszItemIDs, BOOL bReturnPropertyValues,
                                       DWORD dwPropertyCount, DWORD* pdwPropertyIDs,
                                       OPCITEMPROPERTIES** ppItemProperties)
{
    CRunningCall call(m_runningCalls);
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (m_takenDown)
            return CHECK_HRESULT(E_FAIL);
        CQELTreeReadAccess tree;
        if (ppItemProperties != nullptr)
            *ppItemProperties = nullptr;
        // An empty item list is an invalid argument. The property ID array may be NULL only when
        // dwPropertyCount is 0, which here means every property.
        if (dwItemCount == 0 || pszItemIDs == nullptr || (pdwPropertyIDs == nullptr && dwPropertyCount != 0) ||
            ppItemProperties == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        CComTaskMemPtr<OPCITEMPROPERTIES> entries;
        if (!entries.Allocate(dwItemCount))
            return CHECK_HRESULT(E_OUTOFMEMORY);
        // Every entry is initialised before any is filled, so the catch block below can clear all
        // of them.
        for (DWORD i = 0; i < dwItemCount; ++i)
            InitOPCITEMPROPERTIES(&entries[i]);
        HRESULT result = S_OK;
        try
        {
            for (DWORD i = 0; i < dwItemCount; ++i)
            {
                GetLeafProperties(pszItemIDs[i], bReturnPropertyValues != FALSE, dwPropertyCount, pdwPropertyIDs,
                                  entries[i]);
                // Any item not at exactly S_OK, including one whose IDs were only partly valid,
                // makes the whole call S_FALSE, while every entry is still returned.
                if (entries[i].hrErrorID != S_OK)
                    result = S_FALSE;
            }
        }
        catch (...)
        {
            // The entries are cleared and the exception is rethrown to ExceptionBarrier, which
            // turns it into the call's result; the array itself is not handed out.
            for (DWORD i = 0; i < dwItemCount; ++i)
                ClearOPCITEMPROPERTIES(&entries[i]);
            throw;
        }
        *ppItemProperties = entries.Detach();
        return result;
    });
}

// IOPCBrowse::Browse -------------------------------------------------------------------

// The elements of a Browse page while it is being filled: each is cleared again unless
// the page is handed out.
class CQELServer::CBrowseElementPage
{
public:
    explicit CBrowseElementPage() = default;
    CBrowseElementPage(const CBrowseElementPage&) = delete;
    CBrowseElementPage& operator=(const CBrowseElementPage&) = delete;
    // Elements still here when the page is destroyed belong to no client and are cleared; Detach
    // empties the vector, so handed-out elements are not cleared a second time.
    ~CBrowseElementPage()
    {
        for (OPCBROWSEELEMENT& element : m_elements)
            ClearOPCBROWSEELEMENT(&element);
    }
    // Each element is initialised as soon as it is added, so clearing it is valid however little
    // of it was filled.
    OPCBROWSEELEMENT& Add()
    {
        m_elements.emplace_back();
        InitOPCBROWSEELEMENT(&m_elements.back());
        return m_elements.back();
    }
    // This is used when filling the newest element failed part way, so its partial strings are
    // released.
    void DropLast()
    {
        ClearOPCBROWSEELEMENT(&m_elements.back());
        m_elements.pop_back();
    }
    size_t GetCount() const { return m_elements.size(); }
    bool AnyPropertiesFailed() const
    {
        for (const OPCBROWSEELEMENT& element : m_elements)
            if (element.ItemProperties.hrErrorID != S_OK)
                return true;
        return false;
    }
    // Moves the elements into one task-allocated array of exactly their number (NULL
    // for none); false when that allocation fails, the elements then stay here.
    bool Detach(OPCBROWSEELEMENT*& array)
    {
        // An empty page gives NULL and true, with no allocation at all.
        array = nullptr;
        if (m_elements.empty())
            return true;
        CComTaskMemPtr<OPCBROWSEELEMENT> block;
        if (!block.Allocate(m_elements.size()))
            return false;
        // The structs are copied field by field, so the block now holds the only pointers to their
        // strings and properties; clearing the vector right after keeps the destructor from
        // freeing them.
        std::copy(m_elements.begin(), m_elements.end(), block.Get());
        m_elements.clear();
        array = block.Detach();
        return true;
    }

private:
    std::vector<OPCBROWSEELEMENT> m_elements;
};

// Leaves are walked first, then child branches, and position.started chooses between a first and a
// next call. For leaf X with branches X and Y under the filter ALL, the candidates are (leaf X
// with branch X) and then branch Y.
HRESULT CQELServer::NextBrowseCandidate(CQELBranchBase* branch, DWORD filter, CBrowseListPosition& position,
                                        CBrowseCandidate& candidate)
{
    candidate = CBrowseCandidate();
    if (position.list == CBrowseListPosition::LeafList)
    {
        CQELLeafBase* leaf = nullptr;
        const bool found = position.started ? branch->GetNextLeaf(position.position, leaf)
                                            : branch->GetFirstLeaf(position.position, leaf);
        position.started = true;
        if (found)
        {
            candidate.node = leaf;
            candidate.leaf = leaf;
            CQELBranchBase* twin = nullptr;
            if (branch->FindBranch(leaf->GetName(), twin))
                candidate.branch = twin;
            return S_OK;
        }
        // Items-only browsing ends after the leaves. A branches-only browse never reaches this
        // point, because its position starts in the branch list.
        if (filter == OPC_BROWSE_FILTER_ITEMS)
            return S_FALSE;
        // After the leaves, the child branches.
        position = CBrowseListPosition();
        position.list = CBrowseListPosition::BranchList;
    }
    for (;;)
    {
        CQELBranchBase* child = nullptr;
        const bool found = position.started ? branch->GetNextBranch(position.position, child)
                                            : branch->GetFirstBranch(position.position, child);
        position.started = true;
        if (!found)
            return S_FALSE;
        CQELLeafBase* twin = nullptr;
        // Under the filter BRANCHES, a branch whose name is also a leaf still carries that leaf as
        // its leaf part.
        const bool hasTwin = branch->FindLeaf(child->GetName(), twin);
        // Listed already as the branch part of its same-named leaf.
        if (filter == OPC_BROWSE_FILTER_ALL && hasTwin)
            continue;
        candidate.node = child;
        candidate.branch = child;
        candidate.leaf = hasTwin ? twin : nullptr;
        return S_OK;
    }
}

// Visibility is checked per part. If the part the filter requires is hidden, the candidate is
// skipped; if the other part is hidden, only that part is dropped. Under ALL, a hidden leaf X with
// a visible branch X becomes a branch-only element.
HRESULT CQELServer::NextAcceptedCandidate(CQELBranchBase* branch, const CBrowseOptions& options,
                                          CBrowseListPosition& position, CBrowseCandidate& candidate)
{
    for (;;)
    {
        const HRESULT hr = NextBrowseCandidate(branch, options.filter, position, candidate);
        if (hr != S_OK)
            return hr;
        if (candidate.leaf != nullptr && !branch->ShouldBrowseInto(candidate.leaf))
        {
            if (options.filter == OPC_BROWSE_FILTER_ITEMS)
                continue;
            candidate.leaf = nullptr;
        }
        if (candidate.branch != nullptr && !branch->ShouldBrowseInto(candidate.branch))
        {
            if (options.filter == OPC_BROWSE_FILTER_BRANCHES)
                continue;
            candidate.branch = nullptr;
        }
        if (candidate.leaf == nullptr && candidate.branch == nullptr)
            continue;
        // The leaf part, when present, supplies the name and the vendor match.
        candidate.node = candidate.leaf != nullptr ? static_cast<CQELNodeBase*>(candidate.leaf) : candidate.branch;
        const CString name = candidate.node->GetBrowseName(GetCurrentLocale());
        // Empty filters accept every candidate. The name matched is the browse name in the current
        // locale.
        if (!options.nameFilter.IsEmpty() && !m_component->MatchElementNameFilter(name, options.nameFilter))
            continue;
        if (!options.vendorFilter.IsEmpty() && !m_component->MatchVendorFilter(candidate.node, options.vendorFilter))
            continue;
        return S_OK;
    }
}

// The element is filled in order; on a failed string allocation it stays partly filled, and the
// caller drops it.
HRESULT CQELServer::FillBrowseElement(const CBrowseCandidate& candidate, const CBrowseOptions& options,
                                      OPCBROWSEELEMENT& element)
{
    const LCID lcid = GetCurrentLocale();
    // A leaf part that is not a CQELLeaf gets no properties and, on its own, is not addable.
    CQELLeaf* leaf = dynamic_cast<CQELLeaf*>(candidate.leaf);
    // A non-addable element gets an empty item ID, so the client cannot add it as an item.
    const bool addable = candidate.branch != nullptr || (leaf != nullptr && leaf->IsAddable());
    if (FAILED(CoTaskAllocCString(candidate.node->GetBrowseName(lcid), &element.szName, false)) ||
        FAILED(CoTaskAllocCString(addable ? candidate.node->GetItemID(lcid) : CString(), &element.szItemID, false)))
        return CHECK_HRESULT(E_OUTOFMEMORY);
    element.dwFlagValue = 0;
    if (candidate.branch != nullptr &&
        (candidate.branch->HasChildBranches(true, false) || candidate.branch->HasChildLeaves(true, false)))
        element.dwFlagValue |= OPC_BROWSE_HASCHILDREN;
    // ISITEM is set for any leaf part, including one that the cast above rejected.
    if (candidate.leaf != nullptr)
        element.dwFlagValue |= OPC_BROWSE_ISITEM;
    if (leaf != nullptr)
        FillItemProperties(leaf, options.allProperties, options.propertyCount, options.propertyIDs, options.values,
                           element.ItemProperties);
    // A property failure does not fail the element: it stays in ItemProperties.hrErrorID, and
    // HandOutBrowsePage turns it into S_FALSE.
    return S_OK;
}

HRESULT CQELServer::ResumeFromContinuationPoint(const CString& token, CQELBranchBase* branch, DWORD filter,
                                                ULONG generation, CBrowseListPosition& position)
{
    position = CBrowseListPosition();
    // The filter BRANCHES starts in the branch list, while ALL and ITEMS start with the leaves.
    position.list =
        filter == OPC_BROWSE_FILTER_BRANCHES ? CBrowseListPosition::BranchList : CBrowseListPosition::LeafList;
    if (token.IsEmpty())
        return S_OK;
    // The token is accepted only together with the branch and generation it was issued for, and it
    // supplies the position saved with it.
    if (!m_continuationPoints.Take(token, branch, generation, position))
        return CHECK_HRESULT(OPC_E_INVALIDCONTINUATIONPOINT);
    // For example, a token issued while an ALL browse was already in the branch list and then
    // reused with the filter ITEMS gives E_INVALIDARG.
    if ((filter == OPC_BROWSE_FILTER_BRANCHES && position.list != CBrowseListPosition::BranchList) ||
        (filter == OPC_BROWSE_FILTER_ITEMS && position.list != CBrowseListPosition::LeafList))
        return CHECK_HRESULT(E_INVALIDARG);
    return S_OK;
}

// The page is full when pageSize is reached. An S_FALSE from the candidate walk ends the page
// early with more false; a failed element is dropped, and its failure fails the whole Browse.
HRESULT CQELServer::FillBrowsePageAndLookAhead(CQELBranchBase* branch, const CBrowseOptions& options, DWORD pageSize,
                                               CBrowseListPosition& position, CBrowseElementPage& page, bool& more)
{
    more = false;
    CBrowseCandidate candidate;
    while (page.GetCount() < pageSize)
    {
        const HRESULT next = NextAcceptedCandidate(branch, options, position, candidate);
        if (FAILED(next))
            return CHECK_HRESULT(next);
        if (next != S_OK)
            return S_OK;
        const HRESULT filled = FillBrowseElement(candidate, options, page.Add());
        if (FAILED(filled))
        {
            page.DropLast();
            return filled;
        }
    }
    // A full page: more only when one more element follows.
    CBrowseListPosition lookAhead = position;
    // The look-ahead runs on a copy, so position stays where the page ended, which is what the
    // continuation point records. A failing look-ahead counts as no more elements. With pageSize 2
    // and three accepted elements, more is true; with exactly two, it is false and no token is
    // issued.
    more = NextAcceptedCandidate(branch, options, lookAhead, candidate) == S_OK;
    return S_OK;
}

HRESULT CQELServer::HandOutBrowsePage(CBrowseElementPage& page, const CString& token, LPWSTR* continuationPoint,
                                      DWORD* count, OPCBROWSEELEMENT** elements)
{
    // This is read before Detach, because Detach empties the page.
    const bool anyFailed = page.AnyPropertiesFailed();
    const DWORD pageCount = static_cast<DWORD>(page.GetCount());
    OPCBROWSEELEMENT* array = nullptr;
    if (!page.Detach(array))
        return CHECK_HRESULT(E_OUTOFMEMORY);
    // The client's in/out continuation-point string is replaced with the new token.
    const HRESULT replaced = CoTaskReplaceStringA(token, continuationPoint, false);
    if (FAILED(replaced))
    {
        // The client's outputs are written only after both the array and the string succeed; on
        // failure they keep the zero values Browse set.
        FreeOPCBROWSEELEMENTArray(pageCount, array);
        return CHECK_HRESULT(replaced);
    }
    *count = pageCount;
    *elements = array;
    return anyFailed ? S_FALSE : S_OK;
}

STDMETHODIMP CQELServer::Browse(LPWSTR szItemID, LPWSTR* pszContinuationPoint, DWORD dwMaxElementsReturned,
                                OPCBROWSEFILTER dwBrowseFilter, LPWSTR szElementNameFilter, LPWSTR szVendorFilter,
                                BOOL bReturnAllProperties, BOOL bReturnPropertyValues, DWORD dwPropertyCount,
                                DWORD* pdwPropertyIDs, BOOL* pbMoreElements, DWORD* pdwCount,
                                OPCBROWSEELEMENT** ppBrowseElements)
{
    CRunningCall call(m_runningCalls);
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (m_takenDown)
            return CHECK_HRESULT(E_FAIL);
        CLocalThreadPriority priority(THREAD_PRIORITY_LOWEST);
        CQELTreeReadAccess tree;
        // Every output is cleared before the checks, so each failure path leaves a count of zero,
        // FALSE and NULL.
        if (pbMoreElements != nullptr)
            *pbMoreElements = FALSE;
        if (pdwCount != nullptr)
            *pdwCount = 0;
        if (ppBrowseElements != nullptr)
            *ppBrowseElements = nullptr;
        // Property IDs are required only when not all properties are asked for and the count is
        // non-zero.
        if (szItemID == nullptr || pszContinuationPoint == nullptr ||
            (dwBrowseFilter != OPC_BROWSE_FILTER_ALL && dwBrowseFilter != OPC_BROWSE_FILTER_BRANCHES &&
             dwBrowseFilter != OPC_BROWSE_FILTER_ITEMS) ||
            szElementNameFilter == nullptr || szVendorFilter == nullptr || pbMoreElements == nullptr ||
            pdwCount == nullptr || ppBrowseElements == nullptr ||
            (!bReturnAllProperties && dwPropertyCount != 0 && pdwPropertyIDs == nullptr))
            return CHECK_HRESULT(E_INVALIDARG);
        CQELBranchBase* branch = m_component->GetRoot();
        if (branch == nullptr)
            return E_FAIL;
        // An empty item ID browses the root. A failed branch lookup is returned as is, not mapped
        // to E_INVALIDARG.
        if (*szItemID != L'\0')
        {
            const HRESULT found = m_component->LookupBranch(NarrowText(szItemID), GetCurrentLocale(), branch);
            if (FAILED(found))
                return CHECK_HRESULT(found);
        }
        CBrowseOptions options;
        options.filter = dwBrowseFilter;
        options.nameFilter = NarrowText(szElementNameFilter);
        options.vendorFilter = NarrowText(szVendorFilter);
        options.allProperties = bReturnAllProperties != FALSE;
        options.values = bReturnPropertyValues != FALSE;
        // With all properties, the client's count and IDs are ignored. Without it, a count of zero
        // reaches FillItemProperties as "not all" with no IDs, so the elements carry no
        // properties, unlike GetProperties, where zero means all.
        options.propertyCount = options.allProperties ? 0 : dwPropertyCount;
        options.propertyIDs = options.allProperties ? nullptr : pdwPropertyIDs;

        // The same generation is read once and used both to check the incoming token and to stamp
        // the outgoing one.
        const ULONG generation = CQELTreeGuard::GetInstance().GetGeneration();
        CBrowseListPosition position;
        // The client's current continuation point is read as input; NULL or empty narrows to an
        // empty string and starts a fresh browse.
        const HRESULT resumed = ResumeFromContinuationPoint(NarrowText(*pszContinuationPoint), branch, dwBrowseFilter,
                                                            generation, position);
        if (FAILED(resumed))
            return resumed;
        // The page grows with what the branch holds, never to a size the client names.
        const DWORD pageSize = dwMaxElementsReturned == 0 ? DefaultBrowsePageSize : dwMaxElementsReturned;
        CBrowseElementPage page;
        bool more = false;
        // On failure the page's destructor clears whatever elements were already added.
        const HRESULT filled = FillBrowsePageAndLookAhead(branch, options, pageSize, position, page, more);
        if (FAILED(filled))
            return filled;
        // A token is issued only when a further element exists, so the last page returns an empty
        // continuation point.
        const CString tokenOut = more ? m_continuationPoints.Enter(branch, generation, position) : CString();
        return HandOutBrowsePage(page, tokenOut, pszContinuationPoint, pdwCount, ppBrowseElements);
    });
}
