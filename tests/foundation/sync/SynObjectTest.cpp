/*
 * Tests the kernel-object wrappers, the singleton CSynProvider's single and multiple waits, and
 * the critical section with its scoped lock. The wrappers are events, mutexes, semaphores,
 * waitable timers and WSA events. Wait calls return the raw Win32 codes unchanged. Calls that
 * break a precondition throw CInvalidArgException instead of returning a failure; examples are
 * using an object that is not open, creating one twice, or passing a null, closed or foreign
 * object. EventOwner closes its event when destroyed, so an ASSERT that leaves a test early leaves
 * no handle open.
 */
#include "foundation/sync/SynCriticalSection.h"
#include "foundation/sync/SynCriticalSectionLock.h"
#include "foundation/sync/SynEvent.h"
#include "foundation/sync/SynMutex.h"
#include "foundation/sync/SynProvider.h"
#include "foundation/sync/SynSemaphore.h"
#include "foundation/sync/SynWaitableTimer.h"
#include "foundation/sync/WSAEvent.h"
#include "platform/InvalidArgException.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace
{
// An open object that is no kernel-handle owner.
class CForeignSynObject : public CAbstractSynObject
{
public:
    BOOL Close() override { return TRUE; }
    CAbstractSynProvider* GetProvider() override { return &CSynProvider::GetInstance(); }
    BOOL IsOpen() override { return TRUE; }
};

struct EventOwner
{
    CSynEvent event;
    // CloseIfOpen is used because the test may already have closed the event.
    ~EventOwner() { event.CloseIfOpen(); }
};
}

TEST(SynEvent, WaitResultsAreTheRawWin32Codes)
{
    struct Case
    {
        const char* name;
        BOOL manualReset;
        BOOL initialState;
        DWORD firstWait;
        DWORD secondWait;
    };
    // A manual-reset event stays signalled after a wait; an auto-reset event is cleared by the
    // first wait.
    const Case cases[] = {
        {"unsignalled", TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {"manual reset stays signalled", TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},
        {"auto reset is consumed", FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        EventOwner owner;
        ASSERT_TRUE(owner.event.Create(test.manualReset, test.initialState));
        EXPECT_EQ(owner.event.WaitFor(0), test.firstWait);
        EXPECT_EQ(owner.event.WaitFor(0), test.secondWait);
        // The base-class Wait gives the same raw code as WaitFor.
        EXPECT_EQ(static_cast<CAbstractSynObject&>(owner.event).Wait(0), test.secondWait);
    }
}

TEST(SynEvent, SetResetAndSetState)
{
    EventOwner owner;
    ASSERT_TRUE(owner.event.CreateUnsignaled(TRUE));
    EXPECT_TRUE(owner.event.Set());
    EXPECT_EQ(owner.event.WaitFor(0), WAIT_OBJECT_0);
    // SetState(false) clears the event, as Reset does.
    EXPECT_TRUE(owner.event.SetState(false));
    EXPECT_EQ(owner.event.WaitFor(0), WAIT_TIMEOUT);
    EXPECT_TRUE(owner.event.SetState(true));
    EXPECT_EQ(owner.event.WaitForever(), WAIT_OBJECT_0);
}

TEST(SynEvent, HandleOwnershipPreconditions)
{
    CSynEvent event;
    EXPECT_FALSE(event.IsOpen());
    // A wrapper that is not open holds a null handle. CloseIfOpen still succeeds, while Close
    // throws.
    EXPECT_EQ(event.GetHandle(), nullptr);
    EXPECT_TRUE(event.CloseIfOpen());
    EXPECT_THROW(event.Close(), CInvalidArgException);
    EXPECT_THROW(event.Set(), CInvalidArgException);
    EXPECT_THROW(event.Reset(), CInvalidArgException);
    EXPECT_THROW(event.Pulse(), CInvalidArgException);
    EXPECT_THROW(event.WaitFor(0), CInvalidArgException);
    EXPECT_THROW(event.MsgWait(0, QS_ALLEVENTS), CInvalidArgException);

    ASSERT_TRUE(event.CreateAutoReset());
    EXPECT_NE(event.GetHandle(), nullptr);
    EXPECT_THROW(event.Create(TRUE, FALSE), CInvalidArgException);
    EXPECT_TRUE(event.Close());
    EXPECT_FALSE(event.IsOpen());
    ASSERT_TRUE(event.Create(TRUE, TRUE));
    // A signalled event answers WAIT_OBJECT_0, its own index, before any message is considered.
    EXPECT_EQ(event.MsgWait(0, QS_ALLEVENTS), WAIT_OBJECT_0);
    EXPECT_TRUE(event.CloseIfOpen());
    EXPECT_FALSE(event.IsOpen());
}

TEST(SynProvider, CreateEventHandsOverACreatedEvent)
{
    CAbstractSynEvent* event = nullptr;
    // The new event is written through the out pointer and belongs to the caller, here the
    // unique_ptr.
    ASSERT_TRUE(CSynProvider::GetInstance().CreateEvent(TRUE, TRUE, &event));
    ASSERT_NE(event, nullptr);
    std::unique_ptr<CAbstractSynEvent> owned(event);
    EXPECT_EQ(CSynProvider::GetInstance().WaitForSingle(event), WAIT_OBJECT_0);
    EXPECT_TRUE(event->Close());
    EXPECT_THROW(CSynProvider::GetInstance().CreateEvent(TRUE, TRUE, nullptr), CInvalidArgException);
}

TEST(SynProvider, MultipleWaitAnswersWithTheIndex)
{
    // Every EventOwner is built in place inside the vector, and each closes its own event at the
    // end.
    std::vector<EventOwner> owners(MaximumWaitObjects);
    std::vector<CAbstractSynObject*> objects;
    for (EventOwner& owner : owners)
    {
        ASSERT_TRUE(owner.event.CreateUnsignaled(TRUE));
        objects.push_back(&owner.event);
    }
    CSynProvider& provider = CSynProvider::GetInstance();
    EXPECT_EQ(provider.WaitForMultiple(MaximumWaitObjects, objects.data(), FALSE, 0), WAIT_TIMEOUT);

    for (DWORD index : {0u, 17u, 63u})
    {
        SCOPED_TRACE(index);
        owners[index].event.Set();
        // Only one event is set at a time, so the answer is WAIT_OBJECT_0 plus its index. The
        // reset afterwards leaves the next index on its own.
        EXPECT_EQ(provider.WaitForMultiple(MaximumWaitObjects, objects.data(), FALSE, 0), WAIT_OBJECT_0 + index);
        owners[index].event.Reset();
    }

    for (EventOwner& owner : owners)
        owner.event.Set();
    // Unlike the reducing provider, an all-wait here answers WAIT_OBJECT_0. The form with TRUE and
    // no time-out returns at once because every event is set.
    EXPECT_EQ(provider.WaitForAll(MaximumWaitObjects, objects.data()), WAIT_OBJECT_0);
    EXPECT_EQ(provider.WaitForMultiple(MaximumWaitObjects, objects.data(), TRUE), WAIT_OBJECT_0);
}

TEST(SynProvider, BrokenPreconditionsRaise)
{
    EventOwner open;
    ASSERT_TRUE(open.event.CreateAutoReset());
    CSynEvent closed;
    CForeignSynObject foreign;
    CSynProvider& provider = CSynProvider::GetInstance();

    // One entry more than the maximum, all the same open event; a count of zero or above the
    // maximum is refused.
    std::vector<CAbstractSynObject*> many(MaximumWaitObjects + 1, &open.event);
    EXPECT_THROW(provider.WaitForMultiple(0, many.data(), FALSE, 0), CInvalidArgException);
    EXPECT_THROW(provider.WaitForMultiple(MaximumWaitObjects + 1, many.data(), FALSE, 0), CInvalidArgException);
    EXPECT_THROW(provider.WaitForAll(0, many.data()), CInvalidArgException);
    EXPECT_THROW(provider.WaitForMultiple(MaximumWaitObjects + 1, many.data(), TRUE), CInvalidArgException);

    struct Case
    {
        const char* name;
        CAbstractSynObject* entry;
    };
    // A null, a closed and a foreign entry are each refused, in a multiple wait and in a single
    // wait.
    const Case cases[] = {{"NULL", nullptr}, {"closed", &closed}, {"not a kernel object", &foreign}};
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        CAbstractSynObject* objects[] = {&open.event, test.entry};
        EXPECT_THROW(provider.WaitForMultiple(2, objects, FALSE, 0), CInvalidArgException);
        EXPECT_THROW(provider.WaitForSingle(test.entry, 0), CInvalidArgException);
    }
    EXPECT_THROW(provider.WaitForSingle(nullptr), CInvalidArgException);
}

TEST(SynMutex, AbandonedMutexAnswers0x80)
{
    CSynMutex mutex;
    ASSERT_TRUE(mutex.Create(FALSE, nullptr));
    // The thread takes the mutex and ends without releasing it. The main thread's wait then gets
    // WAIT_ABANDONED, owns the mutex, and can release it.
    std::thread([&] { EXPECT_EQ(mutex.WaitFor(0), WAIT_OBJECT_0); }).join();
    EXPECT_EQ(mutex.WaitFor(0), WAIT_ABANDONED);
    EXPECT_TRUE(mutex.Release());
    // Create on an open mutex throws; after Close, Release throws.
    EXPECT_THROW(mutex.Create(FALSE, nullptr), CInvalidArgException);
    EXPECT_TRUE(mutex.Close());
    EXPECT_THROW(mutex.Release(), CInvalidArgException);
}

TEST(SynMutex, NamedMutexIsOpenedAgain)
{
    CSynMutex first;
    CSynMutex second;
    ASSERT_TRUE(first.Create(TRUE, "MBusFoundationTestMutex"));
    // GetLastError is read right after Create, before any other call can change it.
    ASSERT_TRUE(second.Create(FALSE, "MBusFoundationTestMutex"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // The wait runs on another thread: first is owned by the main thread, and a mutex is
    // re-entrant for its owner.
    std::thread([&] { EXPECT_EQ(second.WaitFor(0), WAIT_TIMEOUT); }).join();
    EXPECT_TRUE(first.Release());
    first.Close();
    second.Close();
}

TEST(SynSemaphore, CountsReleases)
{
    CSynSemaphore semaphore;
    ASSERT_TRUE(semaphore.Create(2));
    // This semaphore starts with no count, so the first wait times out.
    EXPECT_EQ(semaphore.WaitFor(0), WAIT_TIMEOUT);
    EXPECT_TRUE(semaphore.Release(2));
    EXPECT_EQ(semaphore.WaitFor(0), WAIT_OBJECT_0);
    EXPECT_EQ(semaphore.WaitFor(0), WAIT_OBJECT_0);
    EXPECT_EQ(semaphore.WaitFor(0), WAIT_TIMEOUT);
    // Releasing 3 more than the semaphore allows fails.
    EXPECT_FALSE(semaphore.Release(3));
    semaphore.Close();
    // This form starts with one count available, so the wait succeeds at once.
    ASSERT_TRUE(semaphore.Create(1, 1));
    EXPECT_EQ(semaphore.WaitFor(0), WAIT_OBJECT_0);
    semaphore.Close();
}

TEST(SynWaitableTimer, FiresOnceAfterItsDueTime)
{
    CSynWaitableTimer timer;
    ASSERT_TRUE(timer.Create());
    // A negative due time is relative, in 100 ns units: 10 ms is 100000 units. The second wait
    // times out, so the first wait used up the signal.
    ASSERT_TRUE(timer.Set(-10 * 10000LL)); // 10 ms from now
    EXPECT_EQ(timer.WaitFor(5000), WAIT_OBJECT_0);
    EXPECT_EQ(timer.WaitFor(0), WAIT_TIMEOUT);
    // Due in 60 s and cancelled at once, so the timer never signals.
    ASSERT_TRUE(timer.Set(-60 * 1000 * 10000LL));
    EXPECT_TRUE(timer.Cancel());
    EXPECT_EQ(timer.WaitFor(0), WAIT_TIMEOUT);
    timer.Close();
}

TEST(WSAEvent, OwnsOneEvent)
{
    CWSAEvent event;
    EXPECT_TRUE(event.CloseIfOpen());
    EXPECT_THROW(event.Set(), CInvalidArgException);
    ASSERT_TRUE(event.Create());
    EXPECT_THROW(event.Create(), CInvalidArgException);
    // WSA waits answer with WSA codes, not the kernel wait codes.
    EXPECT_EQ(event.Wait(0), static_cast<DWORD>(WSA_WAIT_TIMEOUT));
    EXPECT_TRUE(event.SetState(true));
    EXPECT_EQ(event.Wait(0), static_cast<DWORD>(WSA_WAIT_EVENT_0));
    EXPECT_TRUE(event.Reset());
    EXPECT_TRUE(event.Close());
    EXPECT_THROW(event.Close(), CInvalidArgException);
}

TEST(SynCriticalSection, IsRecursiveAndExcludesOtherThreads)
{
    CSynCriticalSection section;
    {
        CSynCriticalSectionLock outer(&section);
        // Entering twice on one thread works because the section is re-entrant. Another thread's
        // TryEnter fails while either lock is held.
        CSynCriticalSectionLock inner(&section);
        bool enteredElsewhere = true;
        std::thread([&] { enteredElsewhere = section.TryEnter() != FALSE; }).join();
        EXPECT_FALSE(enteredElsewhere);
    }
    // Both locks have left by now, so another thread can enter.
    bool enteredAfterwards = false;
    std::thread([&] {
        enteredAfterwards = section.TryEnter() != FALSE;
        if (enteredAfterwards)
            section.Leave();
    }).join();
    EXPECT_TRUE(enteredAfterwards);
}

TEST(SynCriticalSectionLock, IsLeftWhenAnExceptionLeavesTheScope)
{
    CSynCriticalSection section;
    // The lock's destructor leaves the section while the exception unwinds; otherwise the other
    // thread's TryEnter below would fail.
    EXPECT_THROW(
        {
            CSynCriticalSectionLock lock(&section);
            ThrowInvalidArgException();
        },
        CInvalidArgException);
    bool entered = false;
    std::thread([&] {
        entered = section.TryEnter() != FALSE;
        if (entered)
            section.Leave();
    }).join();
    EXPECT_TRUE(entered);
}

TEST(SynCriticalSectionLock, NullSection)
{
    // A null section is accepted only when the second argument is true; the braced form uses the
    // default, which throws.
    EXPECT_NO_THROW(CSynCriticalSectionLock(nullptr, true));
    EXPECT_THROW(CSynCriticalSectionLock(nullptr, false), CInvalidArgException);
    EXPECT_THROW(CSynCriticalSectionLock{nullptr}, CInvalidArgException);
}

TEST(SynObject, WaitOnAHandleClosedBehindItsBackFails)
{
    CSynEvent event;
    ASSERT_TRUE(event.CreateAutoReset());
    // The handle is closed behind the wrapper's back, so the wrapper still holds its old value and
    // counts as open. Waits then return WAIT_FAILED rather than throwing.
    ASSERT_TRUE(CloseHandle(event.GetHandle()));
    EXPECT_EQ(event.WaitFor(0), WAIT_FAILED);
    CAbstractSynObject* objects[] = {&event};
    EXPECT_EQ(CSynProvider::GetInstance().WaitForMultiple(1, objects, FALSE, 0), WAIT_FAILED);
    // A failing close still clears the handle.
    EXPECT_FALSE(event.Close());
    EXPECT_FALSE(event.IsOpen());
}
