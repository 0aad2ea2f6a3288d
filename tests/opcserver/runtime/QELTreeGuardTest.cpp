// The tree guard: browse calls share it, the unload waits for them, and a new
// generation tells an enumerator made before a Stop/Start that its tree is gone.
#include "opcserver/runtime/QELTreeGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
TEST(QELTreeGuard, TheUnloadWaitsForBrowseCallsAndStartsANewGeneration)
{
    CQELTreeGuard guard;
    const ULONG made = guard.GetGeneration();
    std::atomic<bool> unloaded{false};
    std::thread unload;
    {
        CQELTreeReadAccess first(guard);
        CQELTreeReadAccess second(guard); // browse calls share the guard
        EXPECT_TRUE(first.IsCurrent(made));
        unload = std::thread([&] {
            CQELTreeWriteAccess exclusive(true, guard);
            unloaded = true;
        });
        Sleep(100);
        EXPECT_FALSE(unloaded) << "the unload waits while a browse call runs";
    }
    unload.join();
    EXPECT_TRUE(unloaded);
    CQELTreeReadAccess later(guard);
    EXPECT_FALSE(later.IsCurrent(made)) << "an enumerator of the old tree answers E_FAIL";
    EXPECT_TRUE(later.IsCurrent(guard.GetGeneration()));
}

TEST(QELTreeGuard, TheRootsDeletionKeepsTheGeneration)
{
    CQELTreeGuard guard;
    const ULONG generation = guard.GetGeneration();
    {
        CQELTreeWriteAccess deletion(false, guard);
    }
    EXPECT_EQ(generation, guard.GetGeneration());
    EXPECT_EQ(&CQELTreeGuard::GetInstance(), &CQELTreeGuard::GetInstance()) << "one per process";
}
} // namespace
