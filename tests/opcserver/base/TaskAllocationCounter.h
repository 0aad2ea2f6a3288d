// Counts the blocks of the COM task allocator that are outstanding, as the process's
// malloc spy, so a test can prove that a sequence of calls frees everything it
// allocated. It is registered once and never revoked: COM refuses to revoke a spy while
// blocks it saw are still allocated, and would call a destroyed one.
#pragma once

#include <objbase.h>

#include <atomic>

class CTaskAllocationCounter : public IMallocSpy
{
public:
    static CTaskAllocationCounter& Instance();
    CTaskAllocationCounter(const CTaskAllocationCounter&) = delete;
    CTaskAllocationCounter& operator=(const CTaskAllocationCounter&) = delete;

    bool IsRegistered() const { return m_registered; }
    // Blocks allocated and not yet freed since registration (blocks that were allocated
    // before it and freed later make it drop: compare differences only).
    long Outstanding() const { return m_outstanding.load(); }
    // Makes the n-th task allocation from now on fail (1: the next one); 0 disarms.
    void FailAllocation(long n) { m_failCountdown = n; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T size) override;
    void* STDMETHODCALLTYPE PostAlloc(void* actual) override;
    void* STDMETHODCALLTYPE PreFree(void* request, BOOL spyed) override;
    void STDMETHODCALLTYPE PostFree(BOOL) override {}
    SIZE_T STDMETHODCALLTYPE PreRealloc(void* request, SIZE_T size, void** newRequest, BOOL) override;
    void* STDMETHODCALLTYPE PostRealloc(void* actual, BOOL) override { return actual; }
    void* STDMETHODCALLTYPE PreGetSize(void* request, BOOL) override { return request; }
    SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T size, BOOL) override { return size; }
    void* STDMETHODCALLTYPE PreDidAlloc(void* request, BOOL) override { return request; }
    int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int actual) override { return actual; }
    void STDMETHODCALLTYPE PreHeapMinimize() override {}
    void STDMETHODCALLTYPE PostHeapMinimize() override {}

private:
    CTaskAllocationCounter();

    bool m_registered = false;
    std::atomic<long> m_outstanding{0};
    std::atomic<long> m_failCountdown{0};
};
