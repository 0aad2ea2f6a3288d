/*
 * Builds the COM exception's message once, from its status code, into a fixed buffer.
 */
#include "platform/OleException.h"

#include <cstdio>

IMPLEMENT_DYNAMIC(COleException, CException)

COleException::COleException(HRESULT sc) noexcept : m_sc(sc)
{
    // snprintf truncates rather than overflows the 40-byte buffer.
    std::snprintf(m_text, sizeof m_text, "COM error 0x%08lX.", static_cast<unsigned long>(sc));
}

const char* COleException::GetErrorText() const noexcept
{
    return m_text;
}

void ThrowOleException(HRESULT sc)
{
    throw COleException(sc);
}
