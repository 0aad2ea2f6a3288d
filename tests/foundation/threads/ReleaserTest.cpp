/*
 * Checks that a releaser refuses a null pointer and, once started, calls Release once on each
 * queued COM object. It covers a pointer queued before Start and one added while the releaser's
 * thread already runs. A counting IUnknown records its releases and its reference count, and the
 * test polls them with a deadline a second longer than the default wait.
 */
#include "foundation/threads/DefaultWaitTimeout.h"
#include "foundation/threads/Releaser.h"
#include "platform/InvalidArgException.h"
#include "tests/foundation/threads/WorkerTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
class CCountedUnknown : public IUnknown
{
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ++m_releases;
        return --m_references;
    }

    // Starts at one, so a single Release leaves zero, which the final check on the second object
    // expects.
    std::atomic<ULONG> m_references{1};
    std::atomic<int> m_releases{0};
};
}

TEST(Releaser, ReleasesEachQueuedPointerOnceOnItsThread)
{
    CCountedUnknown first;
    CCountedUnknown second;
    CReleaser releaser;
    EXPECT_THROW(releaser.Add(nullptr), CInvalidArgException);
    ASSERT_TRUE(releaser.Add(&first));
    ASSERT_TRUE(releaser.Start());
    EXPECT_TRUE(WaitUntil([&] { return first.m_releases == 1; }, DefaultWaitTimeout + 1000));
    ASSERT_TRUE(releaser.Add(&second));
    EXPECT_TRUE(WaitUntil([&] { return second.m_releases == 1; }, DefaultWaitTimeout + 1000));
    releaser.Stop();
    EXPECT_EQ(first.m_releases, 1);
    EXPECT_EQ(second.m_references, 0u);
}
