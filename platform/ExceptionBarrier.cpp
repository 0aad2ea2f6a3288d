/*
 * Maps the exception being handled to an HRESULT by rethrowing it and catching it by type.
 */
#include "platform/ExceptionBarrier.h"

#include "platform/InvalidArgException.h"
#include "platform/MemoryException.h"
#include "platform/OleException.h"
#include "platform/Win32Exception.h"

#include <new>

namespace {

HRESULT FailureOrFail(HRESULT hr) noexcept
{
    // Any non-negative code reads as success, so E_FAIL replaces it; e.g. S_FALSE gives E_FAIL.
    return FAILED(hr) ? hr : E_FAIL;
}

} // namespace

HRESULT HResultFromCurrentException() noexcept
{
    try {
        throw;
    } catch (const CInvalidArgException&) {
        return E_INVALIDARG;
    } catch (const CMemoryException&) {
        return E_OUTOFMEMORY;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const COleException& e) {
        return FailureOrFail(e.m_sc);
    } catch (const CWin32Exception& e) {
        return FailureOrFail(HRESULT_FROM_WIN32(e.m_error));
    } catch (...) {
        return E_FAIL;
    }
}
