/*
 * Defines the invalid-argument exception's run-time class, fixed message and throw helper.
 */
#include "platform/InvalidArgException.h"

IMPLEMENT_DYNAMIC(CInvalidArgException, CException)

const char* CInvalidArgException::GetErrorText() const noexcept
{
    return "Invalid argument.";
}

void ThrowInvalidArgException()
{
    throw CInvalidArgException();
}
