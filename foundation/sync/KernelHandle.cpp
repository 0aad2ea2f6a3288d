/*
 * Move-only ownership of one handle, closed through whichever CHandleOperations is installed at
 * the time of closing.
 */
#include "foundation/sync/KernelHandle.h"

#include "foundation/sync/HandleOperations.h"

#include <utility>

CKernelHandle::CKernelHandle(HANDLE handle) : m_handle(handle)
{
}

CKernelHandle::~CKernelHandle()
{
    Close();
}

// The source is left NULL, so its destructor closes nothing.
CKernelHandle::CKernelHandle(CKernelHandle&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr))
{
}

CKernelHandle& CKernelHandle::operator=(CKernelHandle&& other) noexcept
{
    // Without this check, a self-move would close the handle and keep a dead value.
    if (this != &other)
    {
        Close();
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

HANDLE CKernelHandle::Get() const
{
    return m_handle;
}

CKernelHandle::operator bool() const
{
    return m_handle != nullptr;
}

BOOL CKernelHandle::Close()
{
    if (m_handle == nullptr)
        return TRUE;
    // The member is cleared before closing, so a second Close returns TRUE even if the first close
    // failed.
    return CHandleOperations::GetInstance().Close(std::exchange(m_handle, nullptr));
}
