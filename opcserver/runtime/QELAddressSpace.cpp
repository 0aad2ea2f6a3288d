/*
 * Owns the root branch and resolves item IDs against it. Lookup walks down from the root, takes
 * one element at a time from SplitItemID using the current branch's separator, and finds each
 * element by its browse name. MakeItemID builds one escaped element for the reverse direction.
 * CreateRoot, through the overridable NewRoot, must run before any other root operation and before
 * a component change, each of which checks that a root exists.
 */
#include "opcserver/runtime/QELAddressSpace.h"

#include "foundation/text/MatchPattern.h"
#include "idl/OpcError.h"
#include "opcserver/runtime/ItemIDSyntax.h"
#include "opcserver/runtime/QELBranchBase.h"
#include "opcserver/runtime/QELLeafBase.h"
#include "opcserver/runtime/QELRootBase.h"
#include "platform/InvalidArgException.h"

#include <cstring>

CQELAddressSpace::CQELAddressSpace()
    : m_escape(ItemIDEscape), m_openQuote(ItemIDOpenQuote), m_closeQuote(ItemIDCloseQuote)
{
}

CQELAddressSpace::~CQELAddressSpace()
{
    delete m_root;
}

void CQELAddressSpace::SetComponent(CQELComponentBase* component)
{
    if (component == m_component)
        return;
    CQELComponentBase* const oldComponent = m_component;
    // The new link is stored before the hook runs; the hook reads it from m_component and gets the
    // old link as its argument.
    m_component = component;
    OnComponentChanged(oldComponent);
}

void CQELAddressSpace::CreateRoot()
{
    EnsureArgument(m_root == nullptr);
    CQELBranchBase* root = NewRoot();
    // A null from NewRoot fails here with m_root still null, so CreateRoot can be tried again.
    EnsureArgument(root != nullptr);
    m_root = root;
}

void CQELAddressSpace::AttachRoot()
{
    EnsureArgument(m_root != nullptr);
    m_root->SetContainer(this);
}

void CQELAddressSpace::DetachRoot()
{
    EnsureArgument(m_root != nullptr);
    m_root->SetContainer(nullptr);
}

void CQELAddressSpace::ClearRoot()
{
    EnsureArgument(m_root != nullptr);
    m_root->RemoveAll();
}

void CQELAddressSpace::DeleteRoot()
{
    EnsureArgument(m_root != nullptr);
    CQELBranchBase* root = m_root;
    // Because m_root is cleared first, GetRoot already answers null while the root is being
    // destroyed.
    m_root = nullptr;
    delete root;
}

HRESULT CQELAddressSpace::LookupBranch(LPCSTR id, LCID lcid, CQELBranchBase*& branch)
{
    EnsureArgument(id != nullptr);
    CQELLeafBase* ignored = nullptr;
    return Lookup(id, true, lcid, branch, ignored);
}

HRESULT CQELAddressSpace::LookupLeaf(LPCSTR id, LCID lcid, CQELLeafBase*& leaf)
{
    EnsureArgument(id != nullptr);
    CQELBranchBase* ignored = nullptr;
    return Lookup(id, false, lcid, ignored, leaf);
}

bool CQELAddressSpace::MatchElementNameFilter(LPCSTR name, LPCSTR filter)
{
    EnsureArgument(name != nullptr && filter != nullptr);
    return MatchPattern(name, filter, m_elementFilterCaseSensitive ? 1 : 0) != FALSE;
}

void CQELAddressSpace::OnComponentChanged(CQELComponentBase* oldComponent)
{
    (void)oldComponent;
    EnsureArgument(m_root != nullptr);
    m_root->SetComponent(m_component);
}

CString& CQELAddressSpace::MakeItemID(CString& out, LPCSTR prefix, LPCSTR separator, CString name)
{
    EnsureArgument(separator != nullptr);
    // An empty separator never quotes. With separator ".", name "a.b" gives "[a.b]", and name
    // "x[1]" gives "x\[1\]" with no quotes. The prefix goes in front unchanged, so any separator
    // between prefix and element has to be in the prefix.
    const bool needsQuotes = *separator != '\0' && name.Find(separator) >= 0;
    CString element;
    if (needsQuotes)
        element += m_openQuote;
    for (int index = 0; index < name.GetLength(); ++index)
    {
        const char ch = name[index];
        if (ch == m_openQuote || ch == m_closeQuote || ch == m_escape)
            element += m_escape;
        element += ch;
    }
    if (needsQuotes)
        element += m_closeQuote;
    out = CString(prefix) + element;
    return out;
}

bool CQELAddressSpace::MatchFilter(LPCSTR name, LPCSTR filter)
{
    EnsureArgument(name != nullptr && filter != nullptr);
    return MatchPattern(name, filter, m_filterCaseSensitive ? 1 : 0) != FALSE;
}

HRESULT CQELAddressSpace::SplitItemID(CString id, LPCSTR separator, CString& first, CString& rest)
{
    EnsureArgument(separator != nullptr);
    const int separatorLength = static_cast<int>(std::strlen(separator));
    if (id.IsEmpty())
    {
        first = id;
        rest.Empty();
        return S_FALSE;
    }
    // Quoted element: "[a.b].c" gives first "a.b" and rest "c" with S_OK, and "[a.b]" gives
    // S_FALSE. Both "[a]x" and a missing "]" give OPC_E_INVALIDITEMID.
    if (id[0] == m_openQuote)
    {
        id.Delete(0);
        for (int k = 0; k < id.GetLength(); ++k)
        {
            const char ch = id[k];
            if (ch == m_closeQuote)
            {
                first = id.Left(k);
                rest = id.Mid(k + 1);
                if (rest.IsEmpty())
                    return S_FALSE;
                if (separatorLength > 0 && std::strncmp(rest, separator, separatorLength) == 0)
                {
                    rest.Delete(0, separatorLength);
                    return S_OK;
                }
                return OPC_E_INVALIDITEMID;
            }
            // Inside quotes, "[a\]b]" gives first "a]b": after the delete, the loop steps past the
            // "]" that is now literal.
            if (ch == m_escape)
            {
                // The escape goes; the character behind it is taken literally.
                id.Delete(k);
                if (id.IsEmpty())
                    return OPC_E_INVALIDITEMID;
            }
        }
        return OPC_E_INVALIDITEMID;
    }
    // Unquoted element: at each position the separator is tested before the escape. "a.b.c" gives
    // "a" and "b.c" with S_OK. "a\.b" gives "a.b" with S_FALSE, because deleting the escape shifts
    // the "." to the index the loop then steps past.
    for (int i = 0; i < id.GetLength(); ++i)
    {
        if (separatorLength > 0 && std::strncmp(id.GetString() + i, separator, separatorLength) == 0)
        {
            first = id.Left(i);
            rest = id.Mid(i + separatorLength);
            return S_OK;
        }
        if (id[i] == m_escape)
        {
            id.Delete(i);
            if (id.IsEmpty())
                return OPC_E_INVALIDITEMID;
        }
    }
    first = id;
    rest.Empty();
    return S_FALSE;
}

CQELBranchBase* CQELAddressSpace::NewRoot()
{
    return new CQELRootBase();
}

HRESULT CQELAddressSpace::Lookup(CString id, bool wantBranch, LCID lcid, CQELBranchBase*& branch,
                                 CQELLeafBase*& leaf)
{
    branch = m_root;
    leaf = nullptr;
    bool found = false;
    // Each pass consumes one element. S_FALSE comes only with an empty rest, so only the last
    // element can be taken as a leaf. With wantBranch, every element must name a branch.
    while (!id.IsEmpty())
    {
        // Without a root (no CreateRoot yet), this check fails for any non-empty id.
        EnsureArgument(branch != nullptr);
        CString first;
        CString rest;
        const HRESULT split = SplitItemID(id, branch->GetSeparator(), first, rest);
        if (FAILED(split))
            return split;
        id = rest;
        if (split == S_OK || wantBranch)
        {
            if (!branch->IsValidBranchName(first, lcid))
                return OPC_E_INVALIDITEMID;
            CQELBranchBase* child = nullptr;
            if (!branch->FindBranchByBrowseName(first, lcid, child))
                return OPC_E_UNKNOWNITEMID;
            branch = child;
        }
        else
        {
            if (!branch->IsValidLeafName(first, lcid))
                return OPC_E_INVALIDITEMID;
            if (!branch->FindLeafByBrowseName(first, lcid, leaf))
                return OPC_E_UNKNOWNITEMID;
        }
        found = true;
    }
    // An empty id matches nothing and gives OPC_E_INVALIDITEMID, not the root. So does a leaf
    // lookup of "a.", which reaches branch "a" but no leaf.
    return found && (wantBranch || leaf != nullptr) ? S_OK : OPC_E_INVALIDITEMID;
}
