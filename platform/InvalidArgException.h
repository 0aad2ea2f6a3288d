// Raised by a broken precondition: a NULL object or argument, a failed consistency
// check, a wrong state.
#pragma once

#include "platform/Exception.h"

class CInvalidArgException : public CException
{
    DECLARE_DYNAMIC(CInvalidArgException)

public:
    const char* GetErrorText() const noexcept override;
};

[[noreturn]] void ThrowInvalidArgException();

// Precondition check: raises CInvalidArgException when the condition does not hold.
inline void EnsureArgument(bool condition)
{
    if (!condition)
        ThrowInvalidArgException();
}
