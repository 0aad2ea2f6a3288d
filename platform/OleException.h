// Raised by COM helpers with the HRESULT (status code) of the failure.
#pragma once

#include "platform/Exception.h"

class COleException : public CException
{
    DECLARE_DYNAMIC(COleException)

public:
    explicit COleException(HRESULT sc) noexcept;
    const char* GetErrorText() const noexcept override;

    HRESULT m_sc;

private:
    char m_text[40];
};

[[noreturn]] void ThrowOleException(HRESULT sc);
