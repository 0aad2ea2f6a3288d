// Turns item IDs into nodes and nodes into item IDs, over the root branch it owns.
//
// Item-ID syntax: the browse names from the first level below the root down to the
// node, joined by the separator ".". Inside a name "\" is put before every "[", "]"
// and "\"; a name that contains the separator is also wrapped in "[" and "]". When
// reading, "\" makes the next character literal, and only a leading "[" starts a
// quoted element. Syntax errors give OPC_E_INVALIDITEMID, names that match no node
// OPC_E_UNKNOWNITEMID.
//
// No lock: the tree is built before clients connect and only read afterwards.
#pragma once

#include "platform/Object.h"
#include "platform/String.h"

#include <windows.h>

class CQELBranchBase;
class CQELComponentBase;
class CQELLeafBase;

class CQELAddressSpace : public virtual CObject
{
public:
    CQELAddressSpace();
    CQELAddressSpace(const CQELAddressSpace&) = delete;
    CQELAddressSpace& operator=(const CQELAddressSpace&) = delete;
    // Deletes a root that is still there.
    ~CQELAddressSpace() override;

    CQELComponentBase* GetComponent() const noexcept { return m_component; }
    // A different link is stored and OnComponentChanged (old link) runs, which attaches
    // or detaches the whole tree.
    void SetComponent(CQELComponentBase* component);

    char GetEscapeCharacter() const noexcept { return m_escape; }
    char GetOpenQuote() const noexcept { return m_openQuote; }
    char GetCloseQuote() const noexcept { return m_closeQuote; }

    // Root management; each but CreateRoot requires a root, CreateRoot requires none.
    void CreateRoot();
    // Makes the address space the root's container (hooks carry it down the tree).
    void AttachRoot();
    void DetachRoot();
    // Removes every child of the root.
    void ClearRoot();
    void DeleteRoot();
    CQELBranchBase* GetRoot() const noexcept { return m_root; }

    HRESULT LookupBranch(LPCSTR id, LCID lcid, CQELBranchBase*& branch);
    HRESULT LookupLeaf(LPCSTR id, LCID lcid, CQELLeafBase*& leaf);

    // Case-sensitive wildcard match (element names of IOPCBrowse::Browse).
    bool MatchElementNameFilter(LPCSTR name, LPCSTR filter);

    // Operations, in slot order.
    // The root's component link follows the address space's.
    virtual void OnComponentChanged(CQELComponentBase* oldComponent);
    // out := prefix + the escaped name, quoted when the separator is not empty and the
    // name contains it.
    virtual CString& MakeItemID(CString& out, LPCSTR prefix, LPCSTR separator, CString name);
    // Case-insensitive wildcard match (the DA 2.0 browse filters).
    virtual bool MatchFilter(LPCSTR name, LPCSTR filter);
    // The first element of id (unescaped) and the rest behind its separator: S_OK when
    // more elements follow, S_FALSE for the last one, OPC_E_INVALIDITEMID on a syntax
    // error.
    virtual HRESULT SplitItemID(CString id, LPCSTR separator, CString& first, CString& rest);
    virtual CQELBranchBase* NewRoot();
    virtual HRESULT Lookup(CString id, bool wantBranch, LCID lcid, CQELBranchBase*& branch, CQELLeafBase*& leaf);

private:
    CQELComponentBase* m_component = nullptr;
    const char m_escape;
    const char m_openQuote;
    const char m_closeQuote;
    const bool m_filterCaseSensitive = false;
    const bool m_elementFilterCaseSensitive = true;
    CQELBranchBase* m_root = nullptr;
};
