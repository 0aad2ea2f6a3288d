/*
 * Checks that ExceptionBarrier runs a body that returns an HRESULT and turns anything the body
 * throws into an HRESULT. A table pairs each throwing lambda with the code it must produce. A
 * second test shows that a body which does not throw has its result returned unchanged.
 */
#include "platform/ExceptionBarrier.h"

#include "platform/InvalidArgException.h"
#include "platform/MemoryException.h"
#include "platform/OleException.h"
#include "platform/Win32Exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

namespace {

struct BarrierCase
{
    const char* name;
    std::function<void()> raise;
    HRESULT expected;
};

TEST(ComExceptionBarrier, TurnsEachExceptionKindIntoItsHResult)
{
    const BarrierCase cases[] = {
        {"invalid argument", [] { ThrowInvalidArgException(); }, E_INVALIDARG},
        {"class-library memory", [] { ThrowMemoryException(); }, E_OUTOFMEMORY},
        {"std::bad_alloc", [] { throw std::bad_alloc(); }, E_OUTOFMEMORY},
        {"OLE exception", [] { ThrowOleException(DISP_E_TYPEMISMATCH); }, DISP_E_TYPEMISMATCH},
        {"OLE exception with a success code", [] { ThrowOleException(S_FALSE); }, E_FAIL},
        {"Win32 exception", [] { ThrowWin32Exception(ERROR_ACCESS_DENIED); }, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
        {"Win32 exception without an error", [] { ThrowWin32Exception(ERROR_SUCCESS); }, E_FAIL},
        {"standard exception", [] { throw std::runtime_error("x"); }, E_FAIL},
        {"anything else", [] { throw 42; }, E_FAIL},
    };
    for (const BarrierCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The body returns S_OK only if raise does not throw, and S_OK would fail the check
        // against each expected failure code.
        EXPECT_EQ(ExceptionBarrier([&]() -> HRESULT { c.raise(); return S_OK; }), c.expected);
    }
}

TEST(ComExceptionBarrier, PassesTheBodysResultThrough)
{
    // S_FALSE and a failure code both pass through unchanged.
    EXPECT_EQ(ExceptionBarrier([] { return S_FALSE; }), S_FALSE);
    EXPECT_EQ(ExceptionBarrier([] { return E_NOTIMPL; }), E_NOTIMPL);
}

} // namespace
