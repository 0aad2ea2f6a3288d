// A Win32 critical section held by value: recursive on the owning thread, which must
// leave it as often as it entered. Lock it with CSynCriticalSectionLock.
#pragma once

#include "platform/Object.h"

#include <windows.h>

class CSynCriticalSection : public virtual CObject
{
public:
    CSynCriticalSection();
    ~CSynCriticalSection() override;

    CSynCriticalSection(const CSynCriticalSection&) = delete;
    CSynCriticalSection& operator=(const CSynCriticalSection&) = delete;

    void Enter();
    void Leave();
    BOOL TryEnter();

private:
    CRITICAL_SECTION m_section;
};
