// Sole owner of one kernel handle; closes it through CHandleOperations.
#pragma once

#include <windows.h>

class CKernelHandle
{
public:
    CKernelHandle() = default;
    explicit CKernelHandle(HANDLE handle);
    ~CKernelHandle();

    CKernelHandle(CKernelHandle&& other) noexcept;
    CKernelHandle& operator=(CKernelHandle&& other) noexcept;
    CKernelHandle(const CKernelHandle&) = delete;
    CKernelHandle& operator=(const CKernelHandle&) = delete;

    HANDLE Get() const;
    explicit operator bool() const;
    // Closes the handle held, if any; the result of the close, TRUE when none was held.
    BOOL Close();

private:
    HANDLE m_handle = nullptr;
};
