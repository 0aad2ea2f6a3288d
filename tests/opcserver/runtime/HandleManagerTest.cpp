/*
 * Tests of CHandleManager through CTargetMap, which maps handles to Target pointers. LockObject
 * returns true only when the handle is known and, if a filter is given, the filter accepts the
 * object. On success the map's lock stays held until UnlockObject, which also clears the caller's
 * pointer; on failure no lock is left held. IsFreeForOtherThreads probes that lock from a fresh
 * thread, because the lock is recursive and a TryEnter on the holding thread would succeed.
 * Further tests cover removal, redrawing a handle already in use, eight-thread contention and the
 * three process-wide maps.
 */
#include "opcserver/runtime/HandleManager.h"
#include "opcserver/runtime/ProcessHandleMaps.h"

#include "platform/InvalidArgException.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace
{
struct Target
{
    int owner;
};
using CTargetMap = CHandleManager<Target*, Target*&>;

// Whether another thread can take the map's lock right now.
bool IsFreeForOtherThreads(CTargetMap& map)
{
    // The probe thread writes entered, and it is read only after join, so a plain bool is enough.
    bool entered = false;
    std::thread probe([&] {
        // The lock is left at once, so the probe never keeps it held after it returns.
        entered = map.GetLock().TryEnter() != FALSE;
        if (entered)
            map.GetLock().Leave();
    });
    probe.join();
    return entered;
}
}

TEST(HandleManager, LookupLockProtocol)
{
    CTargetMap map;
    Target first{1};
    Target second{2};
    const DWORD firstHandle = map.AddObject(&first);
    const DWORD secondHandle = map.AddObject(&second);
    const auto ownedByOne = [](Target* target) { return target->owner == 1; };
    struct Case
    {
        const char* name;
        DWORD handle;
        bool onlyOwnerOne;
        Target* expected; // NULL: not found, no lock held
    };
    const Case cases[] = {
        {"found", firstHandle, false, &first},
        {"found with accepted owner", firstHandle, true, &first},
        {"found but of another owner", secondHandle, true, nullptr},
        {"unknown handle", firstHandle + secondHandle, false, nullptr},
        {"handle 0", 0, false, nullptr},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        Target* found = nullptr;
        const bool result = testCase.onlyOwnerOne ? map.LockObject(testCase.handle, found, ownedByOne)
                                                  : map.LockObject(testCase.handle, found);
        EXPECT_EQ(result, testCase.expected != nullptr);
        EXPECT_EQ(found, testCase.expected);
        // A hit must leave the lock held for the caller and a miss must leave it free; checking
        // both directions catches a lookup that forgets to lock or to unlock.
        EXPECT_EQ(IsFreeForOtherThreads(map), !result);
        if (result)
        {
            map.UnlockObject(found);
            // UnlockObject clears the caller's pointer, so the object can't be used after the lock
            // is given up.
            EXPECT_EQ(found, nullptr);
            EXPECT_TRUE(IsFreeForOtherThreads(map));
        }
    }
    Target* none = nullptr;
    // A null pointer, such as one already cleared by UnlockObject, is refused with
    // CInvalidArgException.
    EXPECT_THROW(map.UnlockObject(none), CInvalidArgException);
}

TEST(HandleManager, RemovedObjectIsNotFound)
{
    CTargetMap map;
    Target target{1};
    const DWORD handle = map.AddObject(&target);
    EXPECT_TRUE(map.RemoveObject(handle));
    // The handle is gone after the first removal, so a second removal reports false.
    EXPECT_FALSE(map.RemoveObject(handle));
    Target* found = nullptr;
    EXPECT_FALSE(map.LockObject(handle, found));
    EXPECT_TRUE(IsFreeForOtherThreads(map));
}

TEST(HandleManager, HandleInUseIsDrawnAgain)
{
    CHandleGenerator generator;
    CTargetMap map(&generator);
    // Passing a generator keeps the default hash table size.
    EXPECT_EQ(map.GetHashTableSize(), HandleMapHashTableSize);
    Target squatter{0};
    Target newcomer{1};
    Target* squatterPointer = &squatter;
    // A fresh generator's first draw is HandleBase + 1, as the expected result shows; that handle
    // is placed by hand, so AddObject finds it in use, takes HandleBase + 2, and leaves the
    // squatter where it was.
    map.SetAt(HandleBase + 1, squatterPointer);
    const DWORD handle = map.AddObject(&newcomer);
    EXPECT_EQ(handle, HandleBase + 2);
    Target* found = nullptr;
    ASSERT_TRUE(map.LockObject(HandleBase + 1, found));
    EXPECT_EQ(found, &squatter);
    map.UnlockObject(found);
}

TEST(HandleManager, LockIsRecursiveOnOneThread)
{
    CTargetMap map;
    Target target{1};
    const DWORD handle = map.AddObject(&target);
    Target* outer = nullptr;
    Target* inner = nullptr;
    ASSERT_TRUE(map.LockObject(handle, outer));
    // The same thread locks again without blocking; after the inner unlock, the lock still counts
    // as held until the outer unlock balances it.
    ASSERT_TRUE(map.LockObject(handle, inner));
    map.UnlockObject(inner);
    EXPECT_FALSE(IsFreeForOtherThreads(map));
    map.UnlockObject(outer);
    EXPECT_TRUE(IsFreeForOtherThreads(map));
}

TEST(HandleManager, EightThreadsKeepTheProtocol)
{
    constexpr int ThreadCount = 8;
    constexpr int Rounds = 2000;
    CTargetMap map;
    std::vector<Target> targets(ThreadCount * 4, Target{0});
    std::vector<DWORD> handles;
    for (Target& target : targets)
        handles.push_back(map.AddObject(&target));

    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> wrongObjects{0};
    std::vector<std::vector<DWORD>> added(ThreadCount);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < ThreadCount; ++thread)
        threads.emplace_back([&, thread] {
            Target own{thread};
            for (int round = 0; round < Rounds; ++round)
            {
                // Rounds cycle through three kinds of handle: 0, a real handle rotating over all
                // 32 targets, and a large value counting down from 0x7FFFFFFF.
                const DWORD handle = round % 3 == 0 ? 0 : round % 3 == 1 ? handles[(thread + round) % handles.size()]
                                                                          : 0x7FFFFFFF - round;
                Target* found = nullptr;
                if (map.LockObject(handle, found))
                {
                    // The lock is held: nobody else is inside.
                    if (inside.fetch_add(1) != 0)
                        ++overlaps;
                    // The index uses the same expression as the handle, so any object found must
                    // be that target; a hit on handle 0 or a large value would also be counted
                    // here.
                    if (found != &targets[(thread + round) % handles.size()])
                        ++wrongObjects;
                    inside.fetch_sub(1);
                    map.UnlockObject(found);
                }
                // Rounds 0, 50, ..., 1950 give 40 extra handles per thread, 320 in all; each
                // thread removes its own at the end, so the map's count returns to the 32 targets.
                if (round % 50 == 0)
                    added[thread].push_back(map.AddObject(&own));
            }
            for (DWORD handle : added[thread])
                map.RemoveObject(handle);
        });
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(wrongObjects.load(), 0);
    // A lock left behind by a finished thread would stay taken for good.
    EXPECT_TRUE(IsFreeForOtherThreads(map));
    std::set<DWORD> distinct(handles.begin(), handles.end());
    for (const std::vector<DWORD>& list : added)
        distinct.insert(list.begin(), list.end());
    size_t total = handles.size();
    for (const std::vector<DWORD>& list : added)
        total += list.size();
    // The set and the running total match only if no two AddObject calls returned the same handle
    // during the whole run.
    EXPECT_EQ(distinct.size(), total);
    EXPECT_EQ(map.GetCount(), static_cast<INT_PTR>(handles.size()));
}

TEST(HandleManager, ProcessMapsExistAndAreDistinct)
{
    EXPECT_EQ(GetGroupHandleMap().GetHashTableSize(), HandleMapHashTableSize);
    EXPECT_EQ(GetItemHandleMap().GetHashTableSize(), HandleMapHashTableSize);
    // Different lock addresses show that the group, item and transaction maps are separate
    // objects, each with its own lock.
    EXPECT_NE(static_cast<void*>(&GetGroupHandleMap().GetLock()), static_cast<void*>(&GetItemHandleMap().GetLock()));
    EXPECT_NE(static_cast<void*>(&GetItemHandleMap().GetLock()),
              static_cast<void*>(&GetTransactionHandleMap().GetLock()));
}
