/*
 * Tests the counted lifecycle mixins. CRequestable runs OnFirstRequest on the first Request and
 * OnLastRelease when the count returns to zero, and CLockable does the same for nested scoped
 * locks. CFlushable writes only when dirty and stays dirty after a failed write. CCounted keeps
 * alive, created and peak totals in a shared CCounters.
 */
#include "foundation/mixins/Counted.h"
#include "foundation/mixins/Flushable.h"
#include "foundation/mixins/Lockable.h"
#include "foundation/mixins/Requestable.h"
#include "platform/InvalidArgException.h"

#include <gtest/gtest.h>

namespace
{
// accept decides what OnFirstRequest answers, and the two counters show how often each hook ran.
class CCountingRequestable : public CRequestable
{
public:
    bool accept = true;
    int firstRequests = 0;
    int lastReleases = 0;

protected:
    bool OnFirstRequest() override
    {
        ++firstRequests;
        return accept;
    }
    void OnLastRelease() override { ++lastReleases; }
};

TEST(RequestableTest, HooksRunOnFirstRequestAndLastRelease)
{
    CCountingRequestable object;
    EXPECT_FALSE(object.IsRequested());
    EXPECT_TRUE(object.Request());
    EXPECT_TRUE(object.Request());
    EXPECT_EQ(object.firstRequests, 1);
    object.Release();
    EXPECT_EQ(object.lastReleases, 0);
    EXPECT_TRUE(object.IsRequested());
    object.Release();
    EXPECT_EQ(object.lastReleases, 1);
    EXPECT_FALSE(object.IsRequested());
}

TEST(RequestableTest, RefusedFirstRequestLeavesTheCountAtZero)
{
    CCountingRequestable object;
    object.accept = false;
    // A refused first request leaves the count at zero, so the next Request runs the hook again
    // and a Release has nothing to release and throws.
    EXPECT_FALSE(object.Request());
    EXPECT_FALSE(object.IsRequested());
    EXPECT_FALSE(object.Request());
    EXPECT_EQ(object.firstRequests, 2);
    EXPECT_THROW(object.Release(), CInvalidArgException);
}

TEST(RequestableTest, ReleaseAllReleasesEveryRequest)
{
    CCountingRequestable object;
    for (int i = 0; i < 3; ++i)
        object.Request();
    // ReleaseAll drops all three requests at once and runs OnLastRelease a single time.
    object.ReleaseAll();
    EXPECT_FALSE(object.IsRequested());
    EXPECT_EQ(object.lastReleases, 1);
    EXPECT_THROW(object.Release(), CInvalidArgException);
}

class CCountingLockable : public CLockable
{
public:
    int first = 0, last = 0;

protected:
    void OnFirstLock() override { ++first; }
    void OnLastUnlock() override { ++last; }
};

TEST(StateMixinTest, LockableAndFlushableHooks)
{
    CCountingLockable lockable;
    {
        CLockable::CScopedLock outer(lockable);
        CLockable::CScopedLock inner(lockable);
        EXPECT_TRUE(lockable.IsLocked());
    }
    EXPECT_FALSE(lockable.IsLocked());
    EXPECT_EQ(lockable.first, 1);
    EXPECT_EQ(lockable.last, 1);

    struct CFailingWriter : CFlushable
    {
        int writes = 0;
        // writes counts calls; the first write fails and every later one succeeds.
        bool WriteOut() override { return ++writes > 1; }
    } writer;
    EXPECT_FALSE(writer.Flush()); // not dirty
    writer.MarkDirty();
    EXPECT_FALSE(writer.Flush()); // write fails: reported, dirty again
    EXPECT_TRUE(writer.IsDirty());
    EXPECT_TRUE(writer.Flush());
    EXPECT_FALSE(writer.IsDirty());
    EXPECT_EQ(writer.writes, 2);
}

TEST(StateMixinTest, CountedKeepsAlivePeakAndCreated)
{
    CCounters counters;
    {
        CCounted a(&counters);
        CCounted b(&counters);
    }
    // a and b were alive together, so peak is 2; after they leave scope only c is alive, while
    // created counts all three.
    CCounted c(&counters);
    EXPECT_EQ(counters.alive, 1);
    EXPECT_EQ(counters.created, 3);
    EXPECT_EQ(counters.peak, 2);
    EXPECT_THROW(CCounted(nullptr), CInvalidArgException);
}
} // namespace
