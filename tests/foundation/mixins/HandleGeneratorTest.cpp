/*
 * Tests CHandleGenerator. Handles start one above HandleBase and the counter wraps through its
 * mask back to the base. Concurrent Generate calls never hand out the same handle twice, and the
 * process-wide GenerateHandle gives consecutive values above the base.
 */
#include "foundation/mixins/HandleGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

TEST(HandleGenerator, StartsAboveTheBaseAndWrapsAfter28Bits)
{
    struct Case
    {
        DWORD counter;
        std::vector<DWORD> handles;
    };
    // Each case seeds the counter. Seeded at HandleCounterMask - 1, the next draw is HandleBase +
    // HandleCounterMask, then the wrap yields HandleBase itself and then HandleBase + 1. A seed
    // near the 32-bit limit wraps the same way.
    const Case cases[] = {
        {0, {HandleBase + 1, HandleBase + 2}},
        {HandleCounterMask - 1, {HandleBase + HandleCounterMask, HandleBase, HandleBase + 1}},
        {0xFFFFFFFE, {HandleBase + HandleCounterMask, HandleBase, HandleBase + 1}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.counter);
        CHandleGenerator generator(test.counter);
        for (DWORD expected : test.handles)
            EXPECT_EQ(generator.Generate(), expected);
    }
}

TEST(HandleGenerator, EightThreadsDrawNoDuplicate)
{
    constexpr int Threads = 8;
    constexpr int PerThread = 100000;
    CHandleGenerator generator;
    std::vector<std::vector<DWORD>> drawn(Threads);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < Threads; ++thread)
        threads.emplace_back([&generator, &drawn, thread] {
            drawn[thread].reserve(PerThread);
            for (int draw = 0; draw < PerThread; ++draw)
                drawn[thread].push_back(generator.Generate());
        });
    for (std::thread& thread : threads)
        thread.join();

    std::vector<DWORD> all;
    for (const std::vector<DWORD>& handles : drawn)
        all.insert(all.end(), handles.begin(), handles.end());
    std::sort(all.begin(), all.end());
    // After sorting, any duplicate would sit next to its twin; with none, the 800000 draws must
    // fill exactly HandleBase + 1 through HandleBase + 800000.
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_EQ(all.front(), HandleBase + 1);
    EXPECT_EQ(all.back(), HandleBase + Threads * PerThread);
}

TEST(HandleGenerator, ProcessGeneratorNeverAnswersZero)
{
    const DWORD first = GenerateHandle();
    const DWORD second = GenerateHandle();
    EXPECT_NE(first, 0u);
    EXPECT_EQ(second, first + 1);
    EXPECT_GT(first, HandleBase);
}
