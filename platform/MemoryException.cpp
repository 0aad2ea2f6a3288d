/*
 * Defines the out-of-memory exception's run-time class, message and throw helper.
 */
#include "platform/MemoryException.h"

IMPLEMENT_DYNAMIC(CMemoryException, CException)

const char* CMemoryException::GetErrorText() const noexcept
{
    return "Out of memory.";
}

void ThrowMemoryException()
{
    throw CMemoryException();
}
