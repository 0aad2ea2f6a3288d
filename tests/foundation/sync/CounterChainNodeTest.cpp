/*
 * Checks that count and state updates on a node also apply to each ancestor reached through parent
 * pointers, and that increments from several threads are never lost.
 */
#include "foundation/sync/CounterChainNode.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
TEST(CounterChainNodeTest, UpdatesReachEveryAncestor)
{
    CounterChainNode root;
    CounterChainNode middle;
    CounterChainNode leaf;
    middle.parent = &root;
    leaf.parent = &middle;

    // The leaf's increment reaches middle and root. Middle's second count reaches root only, never
    // the leaf below it.
    leaf.IncrementFirstCount();
    middle.IncrementSecondCount();
    // SetAll sets the state on the leaf and on every ancestor.
    leaf.SetAll(7);
    for (const CounterChainNode* node : {&leaf, &middle, &root})
    {
        EXPECT_EQ(node->firstCount, 1);
        EXPECT_EQ(node->state, 7);
    }
    EXPECT_EQ(leaf.secondCount, 0);
    EXPECT_EQ(root.secondCount, 1);

    // Init resets only this node's count and detaches it from its parent; middle keeps its own
    // count.
    leaf.Init();
    EXPECT_EQ(leaf.firstCount, 0);
    EXPECT_EQ(leaf.parent, nullptr);
    EXPECT_EQ(middle.firstCount, 1);
}

TEST(CounterChainNodeTest, CountsFromEightThreadsAreExact)
{
    constexpr int Threads = 8;
    constexpr int Increments = 20000;
    CounterChainNode root;
    CounterChainNode leaves[Threads];
    std::vector<std::thread> threads;
    for (CounterChainNode& leaf : leaves)
    {
        leaf.parent = &root;
        threads.emplace_back([&leaf] {
            for (int i = 0; i < Increments; ++i)
                leaf.IncrementFirstCount();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // 8 × 20000 = 160000 at the root; any lost update would leave the total short.
    EXPECT_EQ(root.firstCount, Threads * Increments);
    for (const CounterChainNode& leaf : leaves)
        EXPECT_EQ(leaf.firstCount, Increments);
}
} // namespace
