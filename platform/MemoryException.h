// Raised when memory runs out.
#pragma once

#include "platform/Exception.h"

class CMemoryException : public CException
{
    DECLARE_DYNAMIC(CMemoryException)

public:
    const char* GetErrorText() const noexcept override;
};

[[noreturn]] void ThrowMemoryException();
