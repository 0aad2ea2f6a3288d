// Events without a kernel object each: the events are flags, and one shared kernel event
// wakes waiters whenever a flag is set. A wait polls the flags and sleeps on the shared
// event in short slices, so it takes any number of events (no 64-object limit). Time
// is read from the process-wide time source.
#pragma once

#include "foundation/sync/AbstractSynProvider.h"

class CReducingSynProvider : public CAbstractSynProvider
{
public:
    // The longest sleep on the shared event before the flags are looked at again.
    static constexpr DWORD PollSliceMilliseconds = 10;

    // The shared event is created auto-reset here; it stays with its owner, who keeps
    // it alive longer than the provider. NULL or a failed creation raises
    // CInvalidArgException.
    explicit CReducingSynProvider(CAbstractSynEvent* sharedEvent);
    // Closes the shared event.
    ~CReducingSynProvider() override;

    CReducingSynProvider(const CReducingSynProvider&) = delete;
    CReducingSynProvider& operator=(const CReducingSynProvider&) = delete;

    using CAbstractSynProvider::WaitForMultiple;
    using CAbstractSynProvider::WaitForSingle;

    // A new event of this provider, not created yet; the caller deletes it.
    CAbstractSynEvent* NewEvent() override;
    // Every object must be an event of a reducing provider. Any: the index of the first
    // set flag; all: count - 1 once every flag is set. 0x102 after the time-out.
    DWORD WaitForMultiple(DWORD count, CAbstractSynObject** objects, BOOL waitAll, DWORD milliseconds) override;
    DWORD WaitForSingle(CAbstractSynObject* object, DWORD milliseconds) override;

    CAbstractSynEvent* GetSharedEvent() const { return m_sharedEvent; }

private:
    CAbstractSynEvent* m_sharedEvent;
};
