/*
 * Implements the malloc spy: the constructor registers it with COM, the allocation and free hooks
 * keep the outstanding count, and the pre-allocation hook can force one chosen allocation to fail.
 */
#include "tests/opcserver/base/TaskAllocationCounter.h"

CTaskAllocationCounter::CTaskAllocationCounter()
{
    // COM refuses a second spy while one is registered; IsRegistered then reports false and
    // nothing is counted.
    m_registered = SUCCEEDED(CoRegisterMallocSpy(this));
}

CTaskAllocationCounter& CTaskAllocationCounter::Instance()
{
    static CTaskAllocationCounter* const counter = new CTaskAllocationCounter; // lives as long as COM
    return *counter;
}

HRESULT STDMETHODCALLTYPE CTaskAllocationCounter::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IMallocSpy)
    {
        *object = static_cast<IMallocSpy*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// With FailAllocation(2), the first call counts down to 1 and passes, and the second reaches 0 and
// fails. Later calls pass because the countdown stays at 0.
SIZE_T STDMETHODCALLTYPE CTaskAllocationCounter::PreAlloc(SIZE_T size)
{
    // A size of 0 makes the allocator answer NULL without allocating.
    if (m_failCountdown > 0 && --m_failCountdown == 0)
        return 0;
    return size;
}

void* STDMETHODCALLTYPE CTaskAllocationCounter::PostAlloc(void* actual)
{
    // Only allocations that succeeded raise the count.
    if (actual != nullptr)
        ++m_outstanding;
    return actual;
}

void* STDMETHODCALLTYPE CTaskAllocationCounter::PreFree(void* request, BOOL spyed)
{
    // Only blocks the allocator reports as allocated under a spy lower the count.
    if (request != nullptr && spyed)
        --m_outstanding;
    return request;
}

SIZE_T STDMETHODCALLTYPE CTaskAllocationCounter::PreRealloc(void* request, SIZE_T size, void** newRequest, BOOL spyed)
{
    // A realloc to 0 frees; from NULL it allocates (PostRealloc does not see which).
    if (request != nullptr && size == 0 && spyed)
        --m_outstanding;
    else if (request == nullptr && size != 0)
        ++m_outstanding;
    *newRequest = request;
    return size;
}
