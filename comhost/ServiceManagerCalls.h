// The service-manager calls of the module's registration and service run, replaceable
// so that a test can make the manager refuse (access denied, a service that stays
// marked for deletion, a dispatcher that cannot connect) without touching the system's.
#pragma once

#include <windows.h>

class CServiceManagerCalls
{
public:
    virtual ~CServiceManagerCalls() = default;

    virtual SC_HANDLE OpenManager(DWORD access);
    virtual SC_HANDLE OpenService(SC_HANDLE manager, LPCSTR serviceName, DWORD access);
    virtual SC_HANDLE CreateService(SC_HANDLE manager, LPCSTR serviceName, LPCSTR displayName, DWORD serviceType,
                                    DWORD startType, LPCSTR binaryPath, LPCSTR dependencies);
    virtual BOOL ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status);
    virtual BOOL DeleteService(SC_HANDLE service);
    virtual BOOL CloseHandle(SC_HANDLE handle);
    virtual BOOL StartDispatcher(const SERVICE_TABLE_ENTRYA* table);

    static CServiceManagerCalls& GetInstance();
    // Installs calls (NULL restores the system's) and returns the replaced ones. The
    // caller keeps them alive while they are installed.
    static CServiceManagerCalls* SetInstance(CServiceManagerCalls* calls);
};
