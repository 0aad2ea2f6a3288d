// A manual-reset event of a reducing provider: a flag set and reset atomically. Setting
// it wakes the provider's waiters through the shared event.
#pragma once

#include "foundation/sync/AbstractSynEvent.h"
#include "platform/Parented.h"

class CReducingSynProvider;

class CReducingSynEvent : public CAbstractSynEvent, public CParented<CReducingSynProvider, CReducingSynProvider*>
{
public:
    CReducingSynEvent() = default;
    // The owner closes it first; an open event is only reported here.
    ~CReducingSynEvent() override;

    CReducingSynEvent(const CReducingSynEvent&) = delete;
    CReducingSynEvent& operator=(const CReducingSynEvent&) = delete;

    // Only manual-reset events exist (else CInvalidArgException).
    BOOL Create(BOOL manualReset, BOOL initialState) override;
    BOOL Close() override;
    CAbstractSynProvider* GetProvider() override;
    BOOL IsOpen() override;
    BOOL Set() override;
    BOOL Reset() override;
    // Not supported: FALSE, nothing changes.
    BOOL Pulse() override;

    bool IsSignalled() const { return m_signalled != 0; }

private:
    void EnsureOpen() const;

    LONG m_open = 0;
    volatile LONG m_signalled = 0;
};
