/*
 * Runs the IEnumString calls of an address-space enumerator only while the tree is still the
 * generation the enumerator was made on. Next builds a CQELTreeReadAccess, checks the generation
 * and then calls NextUnguarded, which takes the object lock itself. Skip, Reset and Clone go
 * through InCurrentTree, which does the same check and then runs the step under the object lock at
 * the lowest thread priority. The texts come from the kind's FetchNext through the NextStrings and
 * SkipStrings helpers, which are handed m_ended so that a finished walk is not walked again.
 */
#include "opcserver/objects/QELGuardedEnumString.h"

#include "foundation/com/HResultTrap.h"
#include "foundation/threads/LocalThreadPriority.h"
#include "opcserver/objects/StringEnumSteps.h"
#include "opcserver/runtime/QELTreeGuard.h"
#include "platform/ComTaskMemPtr.h"
#include "platform/ExceptionBarrier.h"

// Clears only the end flag. A kind that rewinds its own walk does so first and then calls this.
void CQELGuardedEnumString::ResetCursor()
{
    m_ended = false;
}

void CQELGuardedEnumString::CopyGuardStateTo(CQELGuardedEnumString& target) const
{
    target.m_ended = m_ended;
    // The generation is copied so that the clone answers E_FAIL from the same tree reload as its
    // source.
    target.m_generation = m_generation;
}

template <class Step>
HRESULT CQELGuardedEnumString::InCurrentTree(const CQELTreeReadAccess& tree, Step step)
{
    // Checked before the object lock is taken, so a stale enumerator fails without waiting on that
    // lock or touching a node.
    if (!tree.IsCurrent(m_generation))
        return E_FAIL;
    ObjectLock lock(this);
    CLocalThreadPriority priority(THREAD_PRIORITY_LOWEST);
    return step();
}

HRESULT CQELGuardedEnumString::NextUnguarded(ULONG celt, LPOLESTR* rgelt, ULONG* pceltFetched)
{
    ObjectLock lock(this);
    CLocalThreadPriority priority(THREAD_PRIORITY_LOWEST);
    // Zeroed before the argument check, so a caller sees 0 fetched on every failure.
    if (pceltFetched != nullptr)
        *pceltFetched = 0;
    if (rgelt == nullptr)
        return CHECK_HRESULT(E_INVALIDARG);
    return NextStrings(celt, rgelt, pceltFetched, m_ended, [&](CString& text) { return FetchNext(text); });
}

HRESULT CQELGuardedEnumString::ProbeFirstUnguarded()
{
    CComTaskMemPtr<OLECHAR> first;
    ULONG fetched = 0;
    // A failed fetch returns before ResetCursor, so the cursor stays where the failed step left
    // it.
    const HRESULT hr = NextUnguarded(1, &first, &fetched);
    if (FAILED(hr))
        return hr;
    // Rewinds the cursor so that the probed text is listed again by the first Next.
    ResetCursor();
    return fetched == 1 ? S_OK : S_FALSE;
}

STDMETHODIMP CQELGuardedEnumString::Next(ULONG celt, LPOLESTR* rgelt, ULONG* pceltFetched)
{
    return ExceptionBarrier([&]() -> HRESULT {
        CQELTreeReadAccess tree;
        if (pceltFetched != nullptr)
            *pceltFetched = 0;
        // Not routed through InCurrentTree, because NextUnguarded takes the object lock and lowers
        // the priority itself.
        if (!tree.IsCurrent(m_generation))
            return E_FAIL;
        return NextUnguarded(celt, rgelt, pceltFetched);
    });
}

STDMETHODIMP CQELGuardedEnumString::Skip(ULONG celt)
{
    return ExceptionBarrier([&]() -> HRESULT {
        CQELTreeReadAccess tree;
        return InCurrentTree(tree, [&] {
            return SkipStrings(celt, m_ended, [&](CString& text) { return FetchNext(text); });
        });
    });
}

STDMETHODIMP CQELGuardedEnumString::Reset()
{
    return ExceptionBarrier([&]() -> HRESULT {
        CQELTreeReadAccess tree;
        return InCurrentTree(tree, [&] {
            ResetCursor();
            return S_OK;
        });
    });
}

STDMETHODIMP CQELGuardedEnumString::Clone(IEnumString** ppenum)
{
    return ExceptionBarrier([&]() -> HRESULT {
        CQELTreeReadAccess tree;
        if (ppenum == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        *ppenum = nullptr;
        return InCurrentTree(tree, [&] { return CHECK_HRESULT(CreateClone(ppenum)); });
    });
}
