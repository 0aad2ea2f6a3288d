/*
 * Serves the server's group enumerator through IEnumUnknown and, via the tear-off class, through
 * IEnumString. ResetCursor copies the server's visible groups into m_entries inside the alive
 * token's Visit. Next, NextNames and SkipGroups then walk that vector from m_position through
 * FetchNext, which passes over groups removed since the copy. The tear-off forwards every call to
 * its owner, so both interfaces move one shared cursor under the owner's object lock.
 */
#include "opcserver/objects/QELEnumGroup.h"

#include "foundation/com/HResultConventions.h"
#include "foundation/com/HResultTrap.h"
#include "idl/OpcDa.h"
#include "opcserver/objects/QELGroup.h"
#include "opcserver/objects/QELServer.h"
#include "opcserver/objects/ServerAliveToken.h"
#include "opcserver/objects/StringEnumSteps.h"
#include "platform/ComObject.h"
#include "platform/ExceptionBarrier.h"
#include "platform/InvalidArgException.h"

namespace
{
constexpr int FirstScope = OPC_ENUM_PRIVATE_CONNECTIONS;
constexpr int LastScope = OPC_ENUM_ALL;
}

// True for the two public scopes, so those enumerators yield nothing; any scope outside the
// OPC_ENUM range fails EnsureArgument.
bool CQELEnumGroup::ListsNothing() const
{
    EnsureArgument(m_scope >= FirstScope && m_scope <= LastScope);
    return m_scope == OPC_ENUM_PUBLIC_CONNECTIONS || m_scope == OPC_ENUM_PUBLIC;
}

HRESULT CQELEnumGroup::ResetCursor()
{
    EnsureArgument(m_server != nullptr);
    std::vector<CEntry> entries;
    // The whole walk runs inside the visit: a check followed by a walk could meet a
    // server that went in between.
    const bool alive = m_server->Visit([&](CQELServer& server) {
        server.ForEachVisibleGroup([&](const CString& name, CQELGroup* group) {
            CEntry entry;
            entry.name = name;
            // The CComPtr keeps the group alive for as long as the snapshot holds the entry.
            entry.unknown = static_cast<IOPCItemMgt*>(group);
            entry.group = group;
            entries.push_back(std::move(entry));
        });
    });
    if (!alive)
        return CHECK_HRESULT(E_FAIL);
    // The new list is built aside and swapped in only on success, so a dead server leaves the old
    // snapshot and position untouched.
    m_entries.swap(entries);
    m_position = 0;
    return S_OK;
}

// Advances past every entry it inspects: with [A removed, B] and position 0 it hands out B and
// leaves position at 2.
bool CQELEnumGroup::FetchNext(const CEntry*& entry)
{
    while (m_position < m_entries.size())
    {
        const CEntry& candidate = m_entries[m_position++];
        if (!candidate.group->IsRemoved())
        {
            entry = &candidate;
            return true;
        }
    }
    return false;
}

STDMETHODIMP CQELEnumGroup::Next(ULONG celt, IUnknown** rgelt, ULONG* pceltFetched)
{
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (pceltFetched != nullptr)
            *pceltFetched = 0;
        if (rgelt == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        ULONG fetched = 0;
        const CEntry* entry = nullptr;
        if (!ListsNothing())
            while (fetched < celt && FetchNext(entry))
            {
                // Each pointer handed out carries its own reference, which the caller releases.
                entry->unknown->AddRef();
                rgelt[fetched++] = entry->unknown;
            }
        if (pceltFetched != nullptr)
            *pceltFetched = fetched;
        // With celt 5 and 3 groups left, fetched is 3 and HResultFromBool gets false.
        return HResultFromBool(fetched == celt);
    });
}

HRESULT CQELEnumGroup::NextNames(ULONG celt, LPOLESTR* rgelt, ULONG* pceltFetched)
{
    ObjectLock lock(this);
    if (pceltFetched != nullptr)
        *pceltFetched = 0;
    if (rgelt == nullptr)
        return CHECK_HRESULT(E_INVALIDARG);
    // For a public scope NextStrings is told it has ended; otherwise the lambda draws names
    // through FetchNext.
    bool ended = ListsNothing();
    return NextStrings(celt, rgelt, pceltFetched, ended, [&](CString& name) {
        const CEntry* entry = nullptr;
        if (!FetchNext(entry))
            return false;
        name = entry->name;
        return true;
    });
}

HRESULT CQELEnumGroup::SkipGroups(ULONG celt)
{
    ObjectLock lock(this);
    const CEntry* entry = nullptr;
    // Only groups not yet removed count; celt 0 gives S_OK, and running out first gives S_FALSE.
    for (ULONG i = 0; i < celt; ++i)
        if (ListsNothing() || !FetchNext(entry))
            return S_FALSE;
    return S_OK;
}

HRESULT CQELEnumGroup::CloneAs(REFIID iid, void** out)
{
    ObjectLock lock(this);
    *out = nullptr;
    CComObject<CQELEnumGroup>* clone = nullptr;
    const HRESULT created = CComObject<CQELEnumGroup>::CreateInstance(&clone);
    if (FAILED(created))
        return CHECK_HRESULT(created);
    // holder owns the new object until QueryInterface adds the caller's reference, so it is freed
    // on every early exit.
    CComPtr<IUnknown> holder(static_cast<IEnumUnknown*>(clone));
    clone->m_server = m_server;
    clone->m_scope = m_scope;
    // Copying the vector copies each CComPtr, so the clone holds its own group references;
    // m_tearOff is not copied, so the clone makes its own tear-off.
    clone->m_entries = m_entries;
    clone->m_position = m_position;
    EnsureArgument(SUCCEEDED(clone->QueryInterface(iid, out)));
    return S_OK;
}

STDMETHODIMP CQELEnumGroup::Skip(ULONG celt)
{
    return ExceptionBarrier([&] { return SkipGroups(celt); });
}

STDMETHODIMP CQELEnumGroup::Reset()
{
    return ExceptionBarrier([&] {
        ObjectLock lock(this);
        return ResetCursor();
    });
}

STDMETHODIMP CQELEnumGroup::Clone(IEnumUnknown** ppenum)
{
    return ExceptionBarrier([&]() -> HRESULT {
        if (ppenum == nullptr)
            return CHECK_HRESULT(E_UNEXPECTED);
        return CloneAs(IID_IEnumUnknown, reinterpret_cast<void**>(ppenum));
    });
}

// The tear-off keeps no cursor: names and IUnknowns advance the same position.
STDMETHODIMP CQELEnumGroupAsIEnumString::Next(ULONG celt, LPOLESTR* rgelt, ULONG* pceltFetched)
{
    return ExceptionBarrier([&] { return m_pOwner->NextNames(celt, rgelt, pceltFetched); });
}

STDMETHODIMP CQELEnumGroupAsIEnumString::Skip(ULONG celt)
{
    return ExceptionBarrier([&] { return m_pOwner->SkipGroups(celt); });
}

STDMETHODIMP CQELEnumGroupAsIEnumString::Reset()
{
    return m_pOwner->Reset();
}

STDMETHODIMP CQELEnumGroupAsIEnumString::Clone(IEnumString** ppenum)
{
    return ExceptionBarrier([&]() -> HRESULT {
        if (ppenum == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        return m_pOwner->CloneAs(IID_IEnumString, reinterpret_cast<void**>(ppenum));
    });
}
