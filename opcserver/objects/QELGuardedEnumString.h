// The IEnumString steps of the enumerators over the address-space tree. They hold no
// reference on the tree: the creator, holding the tree guard, notes the tree generation,
// and each call holds the guard shared and answers E_FAIL, without touching a node, once
// the tree it was made on is gone or reloaded. A kind supplies only its walk (FetchNext,
// ResetCursor) and its clone; once a walk has ended, later calls do not walk again
// until a Reset.
#pragma once

#include "platform/ComMultiThreadModel.h"
#include "platform/ComObjectRootEx.h"
#include "platform/String.h"

#include <objidl.h>

class CQELTreeReadAccess;

class CQELGuardedEnumString : public CComObjectRootEx<CComMultiThreadModel>, public IEnumString
{
public:
    STDMETHOD(Next)(ULONG celt, LPOLESTR* rgelt, ULONG* pceltFetched) override;
    STDMETHOD(Skip)(ULONG celt) override;
    STDMETHOD(Reset)() override;
    STDMETHOD(Clone)(IEnumString** ppenum) override;

    // Set by the creator, which holds the tree guard.
    void SetGeneration(ULONG generation) { m_generation = generation; }

    // The steps for a creator that already holds the tree guard, without taking it
    // again: Next; the probe, which takes one text to tell whether the walk lists
    // anything and then goes back to the start (S_OK when it does, S_FALSE when it is
    // empty, a failed step passes on); Reset.
    HRESULT NextUnguarded(ULONG celt, LPOLESTR* rgelt, ULONG* pceltFetched);
    HRESULT ProbeFirstUnguarded();
    // Back to the start of the walk; a kind's own version ends by calling this one.
    virtual void ResetCursor();

protected:
    // The next text; false at the end.
    virtual bool FetchNext(CString& text) = 0;
    virtual HRESULT CreateClone(IEnumString** clone) = 0;
    // The generation and the end of the walk into a clone.
    void CopyGuardStateTo(CQELGuardedEnumString& target) const;
    // A new enumerator of the given kind, filled by copy(kind&) before it is handed out.
    template <class Kind, class Copy>
    static HRESULT CreateCloneOf(IEnumString** clone, Copy copy);

private:
    // E_FAIL once the tree is not the one this enumerator was made on; else step(),
    // under the enumerator's lock at the lowest thread priority.
    template <class Step>
    HRESULT InCurrentTree(const CQELTreeReadAccess& tree, Step step);

    bool m_ended = false;
    ULONG m_generation = 0;
};

#include "platform/ComObject.h"
#include "platform/ComPtr.h"

template <class Kind, class Copy>
HRESULT CQELGuardedEnumString::CreateCloneOf(IEnumString** clone, Copy copy)
{
    *clone = nullptr;
    CComObject<Kind>* created = nullptr;
    const HRESULT hr = CComObject<Kind>::CreateInstance(&created);
    if (FAILED(hr))
        return hr;
    CComPtr<IEnumString> holder(static_cast<IEnumString*>(created));
    copy(static_cast<Kind&>(*created));
    *clone = holder.Detach();
    return S_OK;
}
