// Sets the calling thread's priority for one scope and restores the previous one when
// the scope ends, also by an exception. Destroyed on the thread that made it.
#pragma once

#include "platform/Object.h"

#include <windows.h>

class CLocalThreadPriority : public virtual CObject
{
public:
    // Raises CInvalidArgException when the priority cannot be read or set.
    explicit CLocalThreadPriority(int priority);
    ~CLocalThreadPriority() override;

    CLocalThreadPriority(const CLocalThreadPriority&) = delete;
    CLocalThreadPriority& operator=(const CLocalThreadPriority&) = delete;

private:
    // The pseudo-handle of the calling thread: nothing to close.
    HANDLE m_thread;
    int m_savedPriority;
};
