// Raised with the Win32 error code of a failed system call (e.g. a text conversion).
#pragma once

#include "platform/Exception.h"

class CWin32Exception : public CException
{
    DECLARE_DYNAMIC(CWin32Exception)

public:
    explicit CWin32Exception(DWORD error) noexcept;
    const char* GetErrorText() const noexcept override;

    DWORD m_error;

private:
    char m_text[40];
};

[[noreturn]] void ThrowWin32Exception(DWORD error);
// Raises the exception for GetLastError().
[[noreturn]] void ThrowLastWin32Exception();
