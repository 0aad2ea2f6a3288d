/*
 * Tests an event provider that creates its own events and waits on them itself, constructed with
 * the CSynEvent m_shared. MakeEvent creates manual-reset events through the provider, the fixture
 * keeps them in m_events, and TearDown closes whichever are still open. The tests cover event
 * preconditions, any and all waits over 3 and 100 events, and a time-out driven by a stepping fake
 * clock across the tick wrap. They also cover an infinite wait ended by a set from another thread.
 */
#include "foundation/sync/ReducingSynEvent.h"
#include "foundation/sync/ReducingSynProvider.h"
#include "foundation/sync/SynEvent.h"
#include "platform/InvalidArgException.h"
#include "tests/support/FakeTimeSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{
class ReducingSynProviderTest : public testing::Test
{
protected:
    CReducingSynEvent* MakeEvent(BOOL initialState)
    {
        // NewEvent hands back the base type; the tests need the reducing event's own methods.
        auto* event = dynamic_cast<CReducingSynEvent*>(m_provider.NewEvent());
        m_events.emplace_back(event);
        // Only manual-reset events can be created here; EventRows shows that auto-reset ones
        // throw.
        EXPECT_TRUE(event->Create(TRUE, initialState));
        return event;
    }

    void TearDown() override
    {
        // Closing happens before the unique_ptrs delete the events, because they are destroyed
        // after TearDown returns.
        for (auto& event : m_events)
            event->CloseIfOpen();
    }

    // m_shared is declared before m_provider, so it is built first and destroyed after the
    // provider that was given its address.
    CSynEvent m_shared;
    CReducingSynProvider m_provider{&m_shared};
    std::vector<std::unique_ptr<CReducingSynEvent>> m_events;
};

TEST_F(ReducingSynProviderTest, EventRows)
{
    auto* event = dynamic_cast<CReducingSynEvent*>(m_provider.NewEvent());
    std::unique_ptr<CReducingSynEvent> owner(event);
    EXPECT_EQ(event->GetProvider(), &m_provider);
    EXPECT_FALSE(event->IsOpen());
    // Auto-reset is refused, and Set on an event that was never created throws.
    EXPECT_THROW(event->Create(FALSE, FALSE), CInvalidArgException);
    EXPECT_THROW(event->Set(), CInvalidArgException);
    ASSERT_TRUE(event->Create(TRUE, TRUE));
    EXPECT_THROW(event->Create(TRUE, TRUE), CInvalidArgException);
    // Index 0, the only event in the wait.
    EXPECT_EQ(m_provider.WaitForSingle(event, 0), 0u);
    EXPECT_EQ(event->Wait(0), 0u); // through its provider
    // Pulse reports false whether the event is signalled or not, and it changes no state.
    EXPECT_FALSE(event->Pulse());
    EXPECT_TRUE(event->IsSignalled());
    EXPECT_TRUE(event->Reset());
    EXPECT_FALSE(event->Pulse());
    EXPECT_FALSE(event->IsSignalled());
    EXPECT_EQ(m_provider.WaitForSingle(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(event->Close());
    EXPECT_THROW(event->Close(), CInvalidArgException);
    EXPECT_THROW(CReducingSynProvider(nullptr), CInvalidArgException);
}

TEST_F(ReducingSynProviderTest, AnyAndAllOfThree)
{
    CAbstractSynObject* events[] = {MakeEvent(FALSE), MakeEvent(FALSE), MakeEvent(TRUE)};
    // An any-wait answers the first signalled index: only index 2 is set, so the answer is 2.
    EXPECT_EQ(m_provider.WaitForMultiple(3, events, FALSE, 0), 2u);
    EXPECT_EQ(m_provider.WaitForMultiple(3, events, TRUE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    dynamic_cast<CReducingSynEvent*>(events[0])->Set();
    dynamic_cast<CReducingSynEvent*>(events[1])->Set();
    EXPECT_EQ(m_provider.WaitForMultiple(3, events, FALSE, 0), 0u);
    // With all three set, an all-wait answers the last index, 2, not 0.
    EXPECT_EQ(m_provider.WaitForMultiple(3, events, TRUE, 0), 2u);
    EXPECT_THROW(m_provider.WaitForMultiple(0, events, FALSE, 0), CInvalidArgException);

    CSynEvent kernel;
    ASSERT_TRUE(kernel.Create(TRUE, TRUE));
    CAbstractSynObject* mixed[] = {events[0], &kernel};
    // An ordinary kernel event cannot join this provider's wait.
    EXPECT_THROW(m_provider.WaitForMultiple(2, mixed, TRUE, 0), CInvalidArgException);
    kernel.Close();
}

TEST_F(ReducingSynProviderTest, AHundredEvents)
{
    std::vector<CAbstractSynObject*> events;
    for (int i = 0; i < 100; ++i)
        events.push_back(MakeEvent(TRUE));
    // An all-wait over 100 signalled events answers 99, the last index.
    EXPECT_EQ(m_provider.WaitForMultiple(100, events.data(), TRUE, 0), 99u);
    dynamic_cast<CReducingSynEvent*>(events[42])->Reset();
    EXPECT_EQ(m_provider.WaitForMultiple(100, events.data(), TRUE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(m_provider.WaitForMultiple(100, events.data(), FALSE, 0), 0u);
}

// A tick that moves on 16 ms, as the system's does, each time the wait reads it: the
// wait's own reads, not the machine's load, decide how far it goes.
class CSteppingTimeSource : public CFakeTimeSource
{
public:
    // fetch_add returns the value before the step, so each read sees the current tick and moves it
    // 16 further.
    DWORD ReadTickCount() override { return m_tick.fetch_add(16); }
};

TEST_F(ReducingSynProviderTest, TimeOutFollowsTheTick)
{
    CSteppingTimeSource clock;
    // Two reads take the tick from 0xFFFFFFF0 to 0; unsigned subtraction keeps the elapsed time
    // right across that wrap.
    clock.m_tick = 0xFFFFFFF0; // the window spans the wrap
    CScopedTimeSource scope(&clock);
    CReducingSynEvent* event = MakeEvent(FALSE);
    const DWORD result = m_provider.WaitForSingle(event, 25);
    // Each read adds 16. If the wait reads the start and then twice more, elapsed goes 16 and then
    // 32, passing 25, and waited is 48.
    const DWORD waited = clock.m_tick - 0xFFFFFFF0;
    EXPECT_EQ(result, static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_GE(waited, 32u);
    EXPECT_LE(waited, 64u);
}

TEST_F(ReducingSynProviderTest, AnInfiniteWaitEndsWhenAnotherThreadSets)
{
    CReducingSynEvent* event = MakeEvent(FALSE);
    std::thread setter([event] {
        Sleep(30);
        event->Set();
    });
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(m_provider.WaitForSingle(event, INFINITE), 0u);
    EXPECT_LT(GetTickCount64() - start, 2000u); // loose: the set wakes it, not a time-out
    setter.join();
    EXPECT_TRUE(event->IsSignalled()); // a wait does not clear the flag
}
} // namespace
