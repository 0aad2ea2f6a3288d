// The process frame of the server: command line and registration, the run as a COM
// local server or as a Windows service (class objects, message loop, module states),
// the lock count with the idle shutdown, and the service's main function and control
// handler. The process has one module object, a static of the program's module class.
#pragma once

#include "comhost/CommandLine.h"
#include "comhost/ModuleParameters.h"
#include "comhost/ModuleRoot.h"
#include "foundation/com/ComRegistration.h"
#include "foundation/sync/SynCriticalSection.h"
#include "foundation/sync/SynEvent.h"
#include "platform/ComModule.h"
#include "platform/String.h"

#include <windows.h>

#include <atomic>

class CModule : public virtual CModuleRoot, public CModuleParameters, public CComModule
{
public:
    // Module states; each change writes one module event.
    static constexpr int StateStopped = 1;
    static constexpr int StateStarting = 2;
    static constexpr int StateStarted = 3;
    static constexpr int StateStopping = 4;

    static constexpr int ServiceNameLength = 256;
    // An AppID in registry form: 38 characters and the NUL.
    static constexpr int AppIdTextLength = 39;
    static constexpr DWORD DefaultServiceType = SERVICE_WIN32_OWN_PROCESS;
    static constexpr DWORD DefaultStartType = SERVICE_DEMAND_START;
    // One dependency, double-NUL terminated.
    static constexpr char DefaultDependencies[] = "RPCSS\0";
    // The arguments COM hands to the service's main function (which ignores them).
    static constexpr char ServiceParametersText[] = "-Service";
    static constexpr char LocalServiceValueName[] = "LocalService";
    static constexpr char DisabledLocalServiceValueName[] = "_LocalService";
    static constexpr char ServiceParametersValueName[] = "ServiceParameters";
    // How long a registration waits for an old service to stop and be deleted.
    static constexpr DWORD ServiceRemovalTimeout = 10000;
    static constexpr DWORD ServiceRemovalPollInterval = 100;
    // The object-map argument that keeps the module's map as it is.
    static inline ObjectMapEntry* const KeepObjectMap = reinterpret_cast<ObjectMapEntry*>(-1);

    CModule();
    ~CModule() override;

    // The process's one module object (the last one constructed), NULL without one.
    static CModule* GetProcessModule();
    // The module between the start of WinMain and Terminate, else NULL.
    static CModule* GetRunningModule();

    // The whole process: a registration command, or the run. The process exit code.
    int WinMain(HINSTANCE instance, LPSTR commandLine, ObjectMapEntry* objectMap, UINT serviceNameId,
                UINT registryResourceId, LPCSTR appId, const GUID* libid,
                const ComponentCategoryEntry* categories);
    BOOL IsService() const;
    // Start, message loop and stop on the calling thread.
    void Perform() override;
    void SetModuleState(int state);
    int GetModuleState() const;
    // Undoes WinMain's initialisation; only the running module may be terminated.
    void Terminate();
    int ShowMessage(LPCSTR text, UINT type);
    void PostQuitToLoop();
    // At most 256 characters: standard output, or an information event in service mode.
    void LogMessage(LPCSTR format, ...) __attribute__((format(printf, 2, 3)));

    const char* GetServiceName() const { return m_serviceName; }
    const char* GetAppIdText() const { return m_appId; }
    DWORD GetLoopThreadId() const { return m_loopThreadId; }
    const SERVICE_STATUS& GetServiceStatus() const { return m_serviceStatus; }

    // Registration (the command-line switches).
    HRESULT RegisterModule(BOOL registerTypeLib, BOOL asService);
    HRESULT UnregisterModule();
    BOOL InstallService();
    // Stops and deletes the service and waits for it to go. FALSE when it stays (not
    // deleted, or still marked for deletion after the wait): m_serviceError tells why.
    BOOL RemoveService();
    BOOL IsServiceInstalled();

    // The Windows service.
    static void WINAPI ServiceMainEntry(DWORD argc, LPSTR* argv);
    static void WINAPI ServiceControlHandler(DWORD controlCode);
    void ChangeServiceState(DWORD state);

    // Lock count and idle shutdown.
    LONG Lock() override;
    LONG Unlock() override;
    bool StartShutdownMonitor();
    void RunShutdownMonitor();

    // The operations the module root leaves open.
    bool IsAborting() override;
    void SetExitCode(DWORD win32ExitCode, DWORD serviceSpecificExitCode) override;
    HINSTANCE GetModuleInstance() override;
    HINSTANCE GetResourceInstance() override;
    CString GetName() override;

    // The root's settings, then the module's.
    void Load(CAbstractRegistry* store) override;
    void Save(CAbstractRegistry* store) override;
    void Reset() override;

    virtual void OnStart();
    virtual void GetDisplayName(CString& name);
    virtual void OnStop();
    virtual void OnFirstLock();
    virtual void OnInit();
    virtual void OnLastUnlock();
    virtual void OnTerm();
    virtual void MessageLoop();
    virtual void InitEventSource();
    virtual void InitServiceStatus();
    virtual void OnModuleStateChanged(int oldState);
    virtual BOOL PreMessageLoop();
    virtual void PostMessageLoop();
    virtual void OnServiceStop();
    virtual void OnServicePause();
    virtual void OnServiceContinue();
    virtual void OnServiceInterrogate();
    virtual void OnServiceShutdown();
    virtual void OnServiceStateChanged(DWORD oldState);
    virtual void OnServiceStopping();
    virtual void OnServicePausing();
    virtual void OnServiceContinuing();

protected:
    // The process's command line; a seam for tests.
    virtual LPCSTR ReadCommandLine();
    // The service's main function and control handler on this module.
    void ServiceMain();
    void HandleServiceControl(DWORD controlCode);
    void RequireService() const;

    BOOL m_bService = FALSE;
    bool m_initialized = false; // Lock and Unlock refuse while it is clear
    SERVICE_STATUS m_serviceStatus{};
    std::atomic<SERVICE_STATUS_HANDLE> m_statusHandle{nullptr};
    // A module without a type library in its resources clears it.
    BOOL m_registerTypeLib = TRUE;
    DWORD m_serviceRemovalTimeout = ServiceRemovalTimeout;

private:
    int RunRegistrationCommand(ModuleCommand command, const ComponentCategoryEntry* categories);
    int RunServer();
    void PerformSteps();
    void ReportStartFailure(HRESULT hr, LPCSTR details);
    // False when the service is still there after the removal time-out.
    bool WaitForServiceGone(SC_HANDLE manager);

    char m_serviceName[ServiceNameLength] = {};
    char m_displayName[ServiceNameLength] = {};
    const char* m_displayNamePointer = nullptr;
    char m_appId[AppIdTextLength] = {};
    UINT m_registryResourceId = 0;
    std::atomic<DWORD> m_loopThreadId{0};
    std::atomic<bool> m_quitPending{false};
    std::atomic<int> m_moduleState{StateStopped};
    DWORD m_serviceType = DefaultServiceType;
    DWORD m_startType = DefaultStartType;
    const char* m_dependencies = DefaultDependencies;
    HRESULT m_classRegistrationResult = S_OK;
    DWORD m_serviceError = ERROR_SUCCESS; // why the last InstallService or RemoveService failed
    bool m_comInitialized = false;

    // Idle-shutdown monitor: the event is open from the monitor's start until it ends;
    // the section keeps a last unlock from setting it while the monitor closes it.
    CSynEvent m_shutdownEvent;
    CSynCriticalSection m_shutdownEventSection;
    bool m_monitorRunning = false;
    std::atomic<bool> m_activity{false};
};

// Runs CModule::WinMain on the process's one module object. The command-line argument
// is not used: WinMain reads the process's command line itself.
int ModuleWinMain(HINSTANCE instance, LPSTR commandLine, ObjectMapEntry* objectMap, UINT serviceNameId,
                  UINT registryResourceId, LPCSTR appId, const GUID* libid,
                  const ComponentCategoryEntry* categories);
