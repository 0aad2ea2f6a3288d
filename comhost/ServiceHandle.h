// The one owner of a service-manager or service handle: closed when it goes.
#pragma once

#include "comhost/ServiceManagerCalls.h"

#include <windows.h>

class CServiceHandle
{
public:
    CServiceHandle() noexcept = default;
    explicit CServiceHandle(SC_HANDLE handle) noexcept : m_handle(handle) {}
    ~CServiceHandle() { Close(); }
    // Not copyable, so two objects never close the same handle.
    CServiceHandle(const CServiceHandle&) = delete;
    CServiceHandle& operator=(const CServiceHandle&) = delete;

    // Closes any held handle, then owns the new one; NULL leaves the object empty.
    void Reset(SC_HANDLE handle) noexcept
    {
        Close();
        m_handle = handle;
    }
    void Close() noexcept
    {
        if (m_handle != nullptr)
            CServiceManagerCalls::GetInstance().CloseHandle(m_handle);
        // Cleared either way, so a later Close or the destructor does nothing more.
        m_handle = nullptr;
    }

    SC_HANDLE Get() const noexcept { return m_handle; }
    explicit operator bool() const noexcept { return m_handle != nullptr; }

private:
    SC_HANDLE m_handle = nullptr;
};
