/*
 * Reads the calling thread's priority first and raises before changing anything if that read
 * fails; the destructor writes the saved value back.
 */
#include "foundation/threads/LocalThreadPriority.h"

#include "platform/InvalidArgException.h"

CLocalThreadPriority::CLocalThreadPriority(int priority)
    : m_thread(GetCurrentThread()), m_savedPriority(GetThreadPriority(m_thread))
{
    EnsureArgument(m_savedPriority != THREAD_PRIORITY_ERROR_RETURN);
    EnsureArgument(SetThreadPriority(m_thread, priority) != FALSE);
}

CLocalThreadPriority::~CLocalThreadPriority()
{
    SetThreadPriority(m_thread, m_savedPriority);
}
