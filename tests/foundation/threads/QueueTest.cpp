/*
 * Tests a bounded queue with a full flag, notification hooks, a waiting Pop and many producers.
 * CObservedQueue records every hook call so the table test can compare them with the pushes and
 * pops that succeeded. The full flag is set when a push finds the queue at capacity. It is cleared
 * only once the count has fallen to half the capacity, rounded down.
 */
#include "foundation/threads/Queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace
{
// A queue that records its full-flag hook.
class CObservedQueue : public CQueue<int, int>
{
public:
    using CQueue::CQueue;

    std::vector<bool> m_fullChanges;
    int m_added = 0;
    int m_removed = 0;
    int m_countChanges = 0;

protected:
    // Records the flag's value before each change, so one set followed by one clear gives false,
    // then true.
    void OnFullChanged(bool previous) override { m_fullChanges.push_back(previous); }
    void OnItemAdded(int) override { ++m_added; }
    void OnItemRemoved(int) override { ++m_removed; }
    void OnCountChanged(int) override { ++m_countChanges; }
};

struct Record
{
    int producer;
    int sequence;
    std::string text;
};
}

TEST(Queue, FullFlagHasHalfCapacityHysteresis)
{
    struct Step
    {
        char operation; // '+' push, '-' pop
        bool succeeds;
        int count;
        bool full;
    };
    struct Case
    {
        int capacity;
        std::vector<Step> steps;
        std::vector<bool> fullChanges;
    };
    // Capacity 4: the fifth push fails and sets the flag. At count 3 a push still succeeds and the
    // flag stays, and it clears at 2, which is 4 / 2. Capacity 5 clears at 2 because 5 / 2 = 2,
    // and capacity 1 clears at 0.
    const Case cases[] = {
        {1, {{'+', true, 1, false}, {'+', false, 1, true}, {'+', false, 1, true}, {'-', true, 0, false}}, {false, true}},
        {4,
         {{'+', true, 1, false},
          {'+', true, 2, false},
          {'+', true, 3, false},
          {'+', true, 4, false},
          {'+', false, 4, true},
          {'-', true, 3, true},
          {'+', true, 4, true},
          {'-', true, 3, true},
          {'-', true, 2, false},
          {'-', true, 1, false},
          {'-', true, 0, false},
          {'-', false, 0, false}},
         {false, true}},
        {5, {{'+', true, 1, false}, {'+', true, 2, false}, {'+', true, 3, false}, {'+', true, 4, false},
             {'+', true, 5, false}, {'+', false, 5, true}, {'-', true, 4, true}, {'-', true, 3, true},
             {'-', true, 2, false}}, {false, true}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(testing::Message() << "capacity " << test.capacity);
        CObservedQueue queue(test.capacity);
        int next = 0;
        int expectedHead = 0;
        for (const Step& step : test.steps)
        {
            SCOPED_TRACE(testing::Message() << step.operation << " to count " << step.count);
            if (step.operation == '+')
            {
                EXPECT_EQ(queue.Push(next), step.succeeds);
                if (step.succeeds)
                    ++next;
            }
            else
            {
                int item = -1;
                // A zero timeout makes Pop return at once; on an empty queue it fails and leaves
                // the item as it was.
                EXPECT_EQ(queue.Pop(0, item), step.succeeds);
                if (step.succeeds)
                {
                    // Items come out in push order.
                    EXPECT_EQ(item, expectedHead++);
                }
                else
                {
                    EXPECT_EQ(item, -1) << "untouched";
                }
            }
            EXPECT_EQ(queue.GetCount(), step.count);
            EXPECT_EQ(queue.IsFull(), step.full);
            EXPECT_EQ(queue.IsSignalled(), step.count > 0);
        }
        EXPECT_EQ(queue.m_fullChanges, test.fullChanges);
        EXPECT_EQ(queue.m_added, next);
        EXPECT_EQ(queue.m_removed, expectedHead);
        // Only successful pushes and pops call the hooks, each changing the count once.
        EXPECT_EQ(queue.m_countChanges, next + expectedHead);
    }
}

TEST(Queue, PopWaitsForAPush)
{
    CQueue<int, int> queue(UnboundedQueueCapacity);
    int item = 0;
    // On the empty queue the 10 ms wait runs out.
    EXPECT_FALSE(queue.Pop(10, item));
    std::thread producer([&] {
        Sleep(20);
        queue.Push(7);
    });
    EXPECT_TRUE(queue.Pop(5000, item));
    EXPECT_EQ(item, 7);
    producer.join();
    // Taking the only item clears the signal.
    EXPECT_FALSE(queue.IsSignalled());
}

TEST(Queue, ConstructionNeedsACapacity)
{
    // A capacity below 1 is refused; UnboundedQueueCapacity is the way to have no limit.
    EXPECT_THROW((CQueue<int, int>(0)), CInvalidArgException);
    EXPECT_THROW((CQueue<int, int>(-1)), CInvalidArgException);
}

TEST(Queue, EightProducersOneConsumerLoseAndDuplicateNothing)
{
    constexpr int Producers = 8;
    constexpr int PerProducer = 2500;
    // The second type argument is the parameter type of Push and Pop, here a reference to Record.
    CQueue<Record, Record&> queue(UnboundedQueueCapacity);
    std::vector<std::thread> producers;
    for (int producer = 0; producer < Producers; ++producer)
        producers.emplace_back([&queue, producer] {
            for (int sequence = 0; sequence < PerProducer; ++sequence)
            {
                Record record{producer, sequence, std::to_string(sequence)};
                ASSERT_TRUE(queue.Push(record));
            }
        });

    std::vector<int> nextSequence(Producers, 0);
    int received = 0;
    while (received < Producers * PerProducer)
    {
        Record record;
        ASSERT_TRUE(queue.Pop(5000, record)) << "after " << received;
        ASSERT_GE(record.producer, 0);
        ASSERT_LT(record.producer, Producers);
        // Each producer's records arrive once each, in its order.
        ASSERT_EQ(record.sequence, nextSequence[record.producer]);
        ASSERT_EQ(record.text, std::to_string(record.sequence));
        ++nextSequence[record.producer];
        ++received;
    }
    for (std::thread& producer : producers)
        producer.join();
    Record extra;
    // Once every record is taken, the queue is empty.
    EXPECT_FALSE(queue.Pop(0, extra));
    // Every producer delivered all of its records.
    EXPECT_EQ(std::count(nextSequence.begin(), nextSequence.end(), PerProducer), Producers);
}
