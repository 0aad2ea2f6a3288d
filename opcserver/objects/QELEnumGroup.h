// The group enumerator of a server: IEnumUnknown over its client-visible groups, and the
// same enumerator as IEnumString over their names (a cached tear-off sharing the
// position). It lists a snapshot taken at Reset, holding a reference to each group, so
// nothing it hands out or reads can be freed under it; a group removed meanwhile is
// passed over. It reaches its server only through the server's alive token: once the
// server has gone, Reset answers E_FAIL.
#pragma once

#include "platform/ComCachedTearOffObject.h"
#include "platform/ComMap.h"
#include "platform/ComMultiThreadModel.h"
#include "platform/ComObjectRootEx.h"
#include "platform/ComPtr.h"
#include "platform/ComTearOffObjectBase.h"
#include "platform/Object.h"
#include "platform/String.h"

#include <objidl.h>

#include <memory>
#include <vector>

class CQELEnumGroup;
class CQELGroup;
class CServerAliveToken;

class CQELEnumGroupAsIEnumString : public CComTearOffObjectBase<CQELEnumGroup>, public IEnumString
{
public:
    BEGIN_COM_MAP(CQELEnumGroupAsIEnumString)
        COM_INTERFACE_ENTRY(IEnumString)
    END_COM_MAP()

    STDMETHOD(Next)(ULONG celt, LPOLESTR* rgelt, ULONG* pceltFetched) override;
    STDMETHOD(Skip)(ULONG celt) override;
    STDMETHOD(Reset)() override;
    STDMETHOD(Clone)(IEnumString** ppenum) override;
};

class CQELEnumGroup : public virtual CObject, public IEnumUnknown, public CComObjectRootEx<CComMultiThreadModel>
{
public:
    BEGIN_COM_MAP(CQELEnumGroup)
        COM_INTERFACE_ENTRY(IEnumUnknown)
        COM_INTERFACE_ENTRY_CACHED_TEAR_OFF(IID_IEnumString, CQELEnumGroupAsIEnumString, m_tearOff)
    END_COM_MAP()

    STDMETHOD(Next)(ULONG celt, IUnknown** rgelt, ULONG* pceltFetched) override;
    STDMETHOD(Skip)(ULONG celt) override;
    STDMETHOD(Reset)() override;
    STDMETHOD(Clone)(IEnumUnknown** ppenum) override;

    void SetScope(int scope) { m_scope = scope; }
    void SetServer(std::shared_ptr<CServerAliveToken> server) { m_server = std::move(server); }
    // Takes the snapshot of the server's client-visible groups and goes to its start;
    // E_FAIL once the server has gone.
    HRESULT ResetCursor();

    // The common bodies of both interfaces, under the enumerator's lock.
    HRESULT NextNames(ULONG celt, LPOLESTR* rgelt, ULONG* pceltFetched);
    HRESULT SkipGroups(ULONG celt);
    HRESULT CloneAs(REFIID iid, void** out);

private:
    struct CEntry
    {
        CString name;
        CComPtr<IUnknown> unknown;
        CQELGroup* group = nullptr;
    };

    // The next group still in service; false at the end.
    bool FetchNext(const CEntry*& entry);
    bool ListsNothing() const;

    CComPtr<IUnknown> m_tearOff;
    std::shared_ptr<CServerAliveToken> m_server;
    int m_scope = 0;
    std::vector<CEntry> m_entries;
    size_t m_position = 0;
};
