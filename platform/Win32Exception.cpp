/*
 * Builds the exception for a Win32 error code, fixing its message text at construction, and offers
 * throw helpers taking a code or GetLastError().
 */
#include "platform/Win32Exception.h"

#include <cstdio>

IMPLEMENT_DYNAMIC(CWin32Exception, CException)

CWin32Exception::CWin32Exception(DWORD error) noexcept : m_error(error)
{
    std::snprintf(m_text, sizeof m_text, "Win32 error %lu.", static_cast<unsigned long>(error));
}

const char* CWin32Exception::GetErrorText() const noexcept
{
    return m_text;
}

void ThrowWin32Exception(DWORD error)
{
    throw CWin32Exception(error);
}

void ThrowLastWin32Exception()
{
    ThrowWin32Exception(GetLastError());
}
