// The enumerator of BrowseAccessPaths: IEnumString over the access paths of a leaf, the
// list of the nearest node up from the leaf that carries one. It is unpositioned until
// its first Reset. Like the browse enumerator it notes the tree generation and answers
// E_FAIL once that tree is gone.
#pragma once

#include "platform/ComMap.h"
#include "platform/ComMultiThreadModel.h"
#include "platform/ComObjectRootEx.h"
#include "platform/Object.h"
#include "platform/Position.h"
#include "platform/String.h"

#include <objidl.h>

class CQELAddressSpace;
class CQELNodeBase;
class CStringList;

class CQELEnumAccessPath : public virtual CObject,
                           public CComObjectRootEx<CComMultiThreadModel>,
                           public IEnumString
{
public:
    BEGIN_COM_MAP(CQELEnumAccessPath)
        COM_INTERFACE_ENTRY(IEnumString)
    END_COM_MAP()

    STDMETHOD(Next)(ULONG celt, LPOLESTR* rgelt, ULONG* pceltFetched) override;
    STDMETHOD(Skip)(ULONG celt) override;
    STDMETHOD(Reset)() override;
    STDMETHOD(Clone)(IEnumString** ppenum) override;

    void SetAddressSpace(CQELAddressSpace* addressSpace) { m_addressSpace = addressSpace; }
    void SetStartNode(CQELNodeBase* node) { m_startNode = node; }
    void SetGeneration(ULONG generation) { m_generation = generation; }

    // For a creator that holds the tree guard.
    HRESULT NextUnguarded(ULONG celt, LPOLESTR* rgelt, ULONG* pceltFetched);
    virtual void ResetCursor();

protected:
    virtual HRESULT CreateClone(IEnumString** clone);

private:
    bool FetchNext(CString& text);

    CQELAddressSpace* m_addressSpace = nullptr;
    CQELNodeBase* m_startNode = nullptr;
    const CStringList* m_list = nullptr;
    POSITION m_cursor = nullptr;
    bool m_ended = false;
    ULONG m_generation = 0;
};
