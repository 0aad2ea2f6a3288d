/*
 * Thin wrappers that pass the held section straight to the Win32 critical section calls; TryEnter
 * returns nonzero only when it got ownership without blocking.
 */
#include "foundation/sync/SynCriticalSection.h"

CSynCriticalSection::CSynCriticalSection()
{
    InitializeCriticalSection(&m_section);
}

CSynCriticalSection::~CSynCriticalSection()
{
    DeleteCriticalSection(&m_section);
}

void CSynCriticalSection::Enter()
{
    EnterCriticalSection(&m_section);
}

void CSynCriticalSection::Leave()
{
    LeaveCriticalSection(&m_section);
}

BOOL CSynCriticalSection::TryEnter()
{
    return TryEnterCriticalSection(&m_section);
}
