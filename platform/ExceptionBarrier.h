// The one way a COM method turns a C++ exception into an HRESULT: no exception may
// leave a COM method into the RPC run time or a caller. Every COM method body runs as
//     return ExceptionBarrier([&] { ...; return S_OK; });
#pragma once

#include <windows.h>

#include <utility>

// Call only from inside a catch handler: the HRESULT of the exception in flight.
// CInvalidArgException -> E_INVALIDARG, CMemoryException and std::bad_alloc ->
// E_OUTOFMEMORY, COleException -> its status code, CWin32Exception -> its Win32 error
// as HRESULT, anything else -> E_FAIL. A code that would read as success is E_FAIL:
// an exception is never reported as success.
HRESULT HResultFromCurrentException() noexcept;

template <class Body>
HRESULT ExceptionBarrier(Body&& body) noexcept
{
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return HResultFromCurrentException();
    }
}
