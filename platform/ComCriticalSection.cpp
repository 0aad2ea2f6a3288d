/*
 * Wraps a Win32 critical section whose fallible initialisation runs in Init and is tracked by a
 * flag, so Term and the destructor delete it at most once.
 */
#include "platform/ComCriticalSection.h"

CComCriticalSection::~CComCriticalSection()
{
    Term();
}

HRESULT CComCriticalSection::Init() noexcept
{
    if (m_initialized)
        return S_OK;
    if (!InitializeCriticalSectionAndSpinCount(&m_section, 0))
        return HRESULT_FROM_WIN32(GetLastError());
    m_initialized = true;
    return S_OK;
}

void CComCriticalSection::Term() noexcept
{
    if (m_initialized) {
        DeleteCriticalSection(&m_section);
        m_initialized = false;
    }
}

void CComCriticalSection::Lock() noexcept
{
    // Lock and Unlock require a successful Init first.
    EnterCriticalSection(&m_section);
}

void CComCriticalSection::Unlock() noexcept
{
    LeaveCriticalSection(&m_section);
}
