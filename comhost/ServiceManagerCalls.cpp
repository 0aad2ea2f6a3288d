/*
 * Implements the default service-manager calls as thin wrappers over the ANSI Win32 service
 * functions, plus a process-wide switch that lets a replacement object stand in for them.
 * GetInstance returns the installed object, or a function-local static base instance when none is
 * installed. SetInstance swaps the installed pointer atomically.
 */
#include "comhost/ServiceManagerCalls.h"

#include <atomic>

namespace
{
CServiceManagerCalls& SystemCalls()
{
    // Built on first use; C++ makes the construction of this local static thread-safe.
    static CServiceManagerCalls calls;
    return calls;
}

// NULL means no replacement is installed.
std::atomic<CServiceManagerCalls*> installedCalls{nullptr};
}

SC_HANDLE CServiceManagerCalls::OpenManager(DWORD access)
{
    return ::OpenSCManagerA(nullptr, nullptr, access);
}

SC_HANDLE CServiceManagerCalls::OpenService(SC_HANDLE manager, LPCSTR serviceName, DWORD access)
{
    return ::OpenServiceA(manager, serviceName, access);
}

SC_HANDLE CServiceManagerCalls::CreateService(SC_HANDLE manager, LPCSTR serviceName, LPCSTR displayName,
                                              DWORD serviceType, DWORD startType, LPCSTR binaryPath,
                                              LPCSTR dependencies)
{
    // A created service gets full access and normal error control. It has no load-order group,
    // tag, account or password; with no account name it runs as LocalSystem.
    return ::CreateServiceA(manager, serviceName, displayName, SERVICE_ALL_ACCESS, serviceType, startType,
                            SERVICE_ERROR_NORMAL, binaryPath, nullptr, nullptr, dependencies, nullptr, nullptr);
}

BOOL CServiceManagerCalls::ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status)
{
    return ::ControlService(service, control, status);
}

BOOL CServiceManagerCalls::DeleteService(SC_HANDLE service)
{
    return ::DeleteService(service);
}

BOOL CServiceManagerCalls::CloseHandle(SC_HANDLE handle)
{
    return ::CloseServiceHandle(handle);
}

BOOL CServiceManagerCalls::StartDispatcher(const SERVICE_TABLE_ENTRYA* table)
{
    return ::StartServiceCtrlDispatcherA(table);
}

CServiceManagerCalls& CServiceManagerCalls::GetInstance()
{
    CServiceManagerCalls* calls = installedCalls.load();
    return calls != nullptr ? *calls : SystemCalls();
}

CServiceManagerCalls* CServiceManagerCalls::SetInstance(CServiceManagerCalls* calls)
{
    CServiceManagerCalls* previous = installedCalls.exchange(calls);
    // Gives the system instance rather than NULL when nothing was installed, so the result can
    // always be handed back to SetInstance to restore the earlier state.
    return previous != nullptr ? previous : &SystemCalls();
}
