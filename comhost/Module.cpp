/*
 * Runs a COM local server, either as a Windows service or as an ordinary process, and also handles
 * its registration commands. WinMain claims the process-wide running-module slot, initialises the
 * module and then either registers or unregisters it, or calls RunServer. RunServer either hands
 * the process to the service dispatcher or runs directly. Perform then moves through Starting,
 * Started, Stopping and Stopped, and each change logs an event and, for a service, sets the
 * service status. The server ends when WM_QUIT reaches the message loop: a service stop, the last
 * unlock or the idle-shutdown monitor thread can post it. m_loopThreadId and m_quitPending make
 * sure that a quit asked for before the loop exists still gets posted.
 */
#include "comhost/Module.h"

#include "comhost/CommandLine.h"
#include "comhost/EventIds.h"
#include "comhost/EventLogWriter.h"
#include "comhost/EventLogWriterFactory.h"
#include "comhost/EventLogWriterUse.h"
#include "comhost/NTEventLogWriter.h"
#include "foundation/com/ComObjectFunctions.h"
#include "foundation/com/ErrorTexts.h"
#include "foundation/com/HResultTrap.h"
#include "foundation/sync/SynCriticalSectionLock.h"
#include "platform/Exception.h"
#include "platform/ExceptionBarrier.h"
#include "platform/InvalidArgException.h"
#include "platform/MessageBoxReporter.h"
#include "platform/RegKey.h"
#include "comhost/ServiceHandle.h"
#include "comhost/ServiceManagerCalls.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>

namespace
{
// WinMain sets it with a compare-exchange, so only one module runs at a time. Terminate clears it,
// and so does the destructor of the module it points to.
std::atomic<CModule*> runningModule{nullptr};

// The longest text LogMessage formats, without its NUL.
constexpr int LogMessageLength = 256;
// LogMessage's event: the message whose text is the category name "Module status",
// followed by the text as its insert string.
constexpr DWORD LogMessageEventId = 1;

// A readable text of the exception in flight; call only from a catch handler.
CString DescribeCurrentException()
{
    // Rethrowing the active exception lets each catch clause match its type; called with no
    // exception in flight, a bare throw calls std::terminate.
    try {
        throw;
    } catch (const CException& exception) {
        return exception.GetErrorText();
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
        return "unknown exception";
    }
}

CString Decimal(DWORD value)
{
    CString text;
    // For example, an error of 5 becomes "5". Win32 errors and control codes reach event inserts
    // as text this way.
    text.Format("%lu", static_cast<unsigned long>(value));
    return text;
}

DWORD WINAPI ShutdownMonitorThreadProc(void* parameter)
{
    try {
        static_cast<CModule*>(parameter)->RunShutdownMonitor();
    } catch (...) {
        // The loop must still end, or the process would never go.
        CString details = DescribeCurrentException();
        OutputDebugStringA("idle-shutdown monitor failed: ");
        OutputDebugStringA(details);
        // Posting the quit here stands in for the one the monitor would have posted when it
        // finished normally.
        static_cast<CModule*>(parameter)->PostQuitToLoop();
    }
    return 0;
}
} // namespace

CModule::CModule()
{
    // RunServer later overwrites this through QueryAppIdLocalService, according to the AppID.
    m_bService = FALSE;
}

CModule::~CModule()
{
    CModule* self = this;
    // Clears the slot only if it still points at this module, so destroying a module that never
    // ran leaves a running one in place.
    runningModule.compare_exchange_strong(self, nullptr);
}

CModule* CModule::GetProcessModule()
{
    // NULL when the process's COM module is not a CModule; ModuleWinMain rejects that through
    // EnsureArgument.
    return dynamic_cast<CModule*>(CComModule::GetModule());
}

CModule* CModule::GetRunningModule()
{
    return runningModule;
}

int ModuleWinMain(HINSTANCE instance, LPSTR commandLine, ObjectMapEntry* objectMap, UINT serviceNameId,
                  UINT registryResourceId, LPCSTR appId, const GUID* libid,
                  const ComponentCategoryEntry* categories)
{
    // Anything thrown before the run (bad arguments, a second WinMain) ends the process
    // with its HRESULT instead of an abort.
    return ExceptionBarrier([&]() -> HRESULT {
        CModule* module = CModule::GetProcessModule();
        EnsureArgument(module != nullptr);
        return module->WinMain(instance, commandLine, objectMap, serviceNameId, registryResourceId, appId, libid,
                               categories);
    });
}

LPCSTR CModule::ReadCommandLine()
{
    return GetCommandLineA();
}

int CModule::WinMain(HINSTANCE instance, LPSTR, ObjectMapEntry* objectMap, UINT serviceNameId,
                     UINT registryResourceId, LPCSTR appId, const GUID* libid,
                     const ComponentCategoryEntry* categories)
{
    // The command is parsed from the process command line, not from the commandLine argument,
    // which is ignored.
    LPCSTR commandLine = ReadCommandLine();
    CModule* expected = nullptr;
    // A second WinMain while a module is running fails here through EnsureArgument, before
    // anything is initialised.
    EnsureArgument(runningModule.compare_exchange_strong(expected, this));

    // KeepObjectMap keeps the object map already set on the module instead of replacing it.
    Init(objectMap == KeepObjectMap ? m_pObjMap : objectMap, instance, libid);
    SetErrorMessageModule(GetResourceInstance());
    ClearSavedEventLogWriter();

    m_registryResourceId = registryResourceId;
    // appId must fit with its NUL in m_appId: an id of n characters needs n+1 bytes, and the copy
    // includes the terminator.
    EnsureArgument(appId != nullptr && std::strlen(appId) < sizeof(m_appId));
    std::memcpy(m_appId, appId, std::strlen(appId) + 1);
    m_bService = TRUE;

    // With no preset service name, the resource string becomes the service name. Otherwise the
    // preset name stays, and the string becomes the display name, which GetDisplayName then
    // prefers.
    if (m_serviceName[0] == '\0') {
        LoadStringA(instance, serviceNameId, m_serviceName, ServiceNameLength);
    } else {
        LoadStringA(instance, serviceNameId, m_displayName, ServiceNameLength);
        m_displayNamePointer = m_displayName;
    }
    InitEventSource();
    // No status handle exists until ServiceMain registers one, so before that ChangeServiceState
    // updates only m_serviceStatus.
    m_statusHandle = nullptr;
    InitServiceStatus();
    LoadVersionText();
    OnInit();
    m_initialized = true;
    // Set again after OnInit, so the registration commands and RunServer start from TRUE whatever
    // the hooks changed.
    m_bService = TRUE;

    ModuleCommand command = FindModuleCommand(commandLine);
    // Every command other than Run registers or unregisters and returns without starting the
    // server.
    if (command != ModuleCommand::Run)
        return RunRegistrationCommand(command, categories);
    return RunServer();
}

int CModule::RunRegistrationCommand(ModuleCommand command, const ComponentCategoryEntry* categories)
{
    CString message;
    if (command == ModuleCommand::UnregServer) {
        HRESULT hr = UnregisterModule();
        // Terminate runs before any message box, and the HRESULT becomes the process exit code.
        Terminate();
        if (FAILED(hr)) {
            message.Format("Couldn't unregister (0x%08lx)", static_cast<unsigned long>(hr));
            ShowMessage(message, MB_ICONERROR);
        }
        return hr;
    }

    const bool asService = command == ModuleCommand::Service;
    HRESULT hr = S_OK;
    // Categories are registered inside an exception barrier, so a throw there becomes a failed
    // HRESULT and module registration is skipped.
    if (categories != nullptr)
        hr = ExceptionBarrier([&] { return RegisterComponentCategories(categories); });
    if (SUCCEEDED(hr))
        hr = RegisterModule(m_registerTypeLib, asService ? TRUE : FALSE);
    Terminate();
    // Any result other than S_OK shows a message, including success codes such as S_FALSE.
    if (hr != S_OK) {
        message.Format(asService ? "Couldn't register as Service (0x%08lx)" : "Couldn't register as Local Server (0x%08lx)",
                       static_cast<unsigned long>(hr));
        ShowMessage(message, MB_ICONERROR);
    }
    return hr;
}

int CModule::RunServer()
{
    // m_bService is rewritten here from the AppID, and that decides between service dispatch and
    // running in this process.
    LONG error = QueryAppIdLocalService(m_appId, &m_bService);
    if (error != ERROR_SUCCESS)
        return error; // not registered: no event log, no Terminate

    InitializeRoot();
    if (m_bService) {
        SERVICE_TABLE_ENTRYA table[] = {{m_serviceName, ServiceMainEntry}, {nullptr, nullptr}};
        if (!CServiceManagerCalls::GetInstance().StartDispatcher(table)) {
            DWORD dispatcherError = ::GetLastError();
            ReportServiceEvent(EventCannotConnectToScm, EVENTLOG_ERROR_TYPE, Decimal(dispatcherError));
            // The process did not run as a service: that is a failure, not a clean end.
            SetExitCode(dispatcherError, 0);
        }
    } else {
        try {
            RunGuarded();
        } catch (...) {
            // A throw from the run becomes ServiceSpecificExitCode, with the HRESULT as the
            // service-specific value.
            SetExitCode(ServiceSpecificExitCode, static_cast<DWORD>(HResultFromCurrentException()));
        }
    }
    Finalize();
    // The exit code, which SetExitCode may have set on failure, is read before Terminate and
    // becomes the process result.
    int result = static_cast<int>(m_serviceStatus.dwWin32ExitCode);
    Terminate();
    return result;
}

BOOL CModule::IsService() const
{
    return m_bService;
}

void CModule::Perform()
{
    SetModuleState(StateStarting);
    // A client that comes and goes during the start must not end the process, so this
    // pair bypasses the first-lock and last-unlock hooks.
    InterlockedIncrement(&m_nLockCnt);
    BOOL started = FALSE;
    HRESULT startFailure = E_FAIL;
    CString startException;
    try {
        // A start that returns FALSE with a failed class registration reports that HRESULT. A
        // thrown exception supplies its own HRESULT, and any other failed start keeps E_FAIL.
        started = PreMessageLoop();
        if (!started && FAILED(m_classRegistrationResult))
            startFailure = m_classRegistrationResult;
    } catch (...) {
        startFailure = HResultFromCurrentException();
        startException = DescribeCurrentException();
    }
    // This bypassing decrement can bring the count to zero without calling OnLastUnlock, so
    // clients that came and went during the start do not end the process.
    InterlockedDecrement(&m_nLockCnt);
    try {
        if (!started) {
            ReportStartFailure(startFailure, startException.IsEmpty() ? nullptr : static_cast<LPCSTR>(startException));
            // What the pre-loop step did start (components, classes, COM) is undone.
            PostMessageLoop();
        } else {
            SetModuleState(StateStarted);
            MessageLoop();
            SetModuleState(StateStopping);
            PostMessageLoop();
        }
    } catch (...) {
        // The module still ends with "stopped" and a failure exit code, never half-way.
        CString details = DescribeCurrentException();
        // The temporary use keeps the current writer alive until Write returns, even if another
        // thread replaces the writer meanwhile.
        CEventLogWriterUse()->Write(EVENTLOG_ERROR_TYPE, ModuleStatusCategory, EventUnexpectedExecutionError, nullptr,
                                    0, nullptr, static_cast<LPCSTR>(details), static_cast<LPCSTR>(GetName()),
                                    static_cast<LPCSTR>(nullptr));
        SetExitCode(ServiceSpecificExitCode, static_cast<DWORD>(HResultFromCurrentException()));
    }
    SetModuleState(StateStopped);
}

void CModule::ReportStartFailure(HRESULT hr, LPCSTR details)
{
    // Exception details get their own event, written before the generic module-failed event.
    if (details != nullptr) {
        CEventLogWriterUse writer;
        writer->Write(EVENTLOG_ERROR_TYPE, ModuleStatusCategory, EventUnexpectedInitializationError, nullptr, 0, nullptr,
                      details, static_cast<LPCSTR>(GetName()), static_cast<LPCSTR>(nullptr));
    }
    ReportModuleEvent(EventModuleFailed, EVENTLOG_ERROR_TYPE);
    SetExitCode(ServiceSpecificExitCode, static_cast<DWORD>(hr));
}

void CModule::SetModuleState(int state)
{
    // The exchange makes each transition atomic; setting the same state twice raises no second
    // event.
    int old = m_moduleState.exchange(state);
    if (old != state)
        OnModuleStateChanged(old);
}

int CModule::GetModuleState() const
{
    return m_moduleState;
}

void CModule::OnModuleStateChanged(int)
{
    DWORD eventId = 0;
    // Reads the new state from m_moduleState; the old state passed in is not used.
    switch (m_moduleState) {
    case StateStopped: eventId = EventModuleStopped; break;
    case StateStarting: eventId = EventModuleStarting; break;
    case StateStarted: eventId = EventModuleStarted; break;
    case StateStopping: eventId = EventModuleStopping; break;
    // An unknown state raises CInvalidArgException before any event is written.
    default: ThrowInvalidArgException();
    }
    ReportModuleEvent(eventId, EVENTLOG_INFORMATION_TYPE, GetVersionText());
    // Only Stopped and Started map to service states; Starting and Stopping leave the service
    // status as the service code last set it.
    if (m_bService) {
        if (m_moduleState == StateStopped)
            ChangeServiceState(SERVICE_STOPPED);
        else if (m_moduleState == StateStarted)
            ChangeServiceState(SERVICE_RUNNING);
    }
}

BOOL CModule::PreMessageLoop()
{
    // The queue must exist before the id is published: a WM_QUIT posted to a thread
    // without one is lost.
    MSG message;
    PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    m_loopThreadId = GetCurrentThreadId();
    // A quit asked for before the id was known is posted now. Both sides use an exchange on the
    // flag, so only one of them posts it.
    if (m_quitPending.exchange(false))
        PostQuitToLoop();

    // Uninitialised in the post-loop step only when this call took a reference.
    m_comInitialized = SUCCEEDED(CComSupport::Initialize());
    // A security failure is reported, but the start goes on.
    HRESULT hr = InitializeSecurityOnce();
    if (FAILED(hr))
        ReportSecurityFailure(hr);
    // Only a non-service server with an idle time runs the monitor. If it cannot start,
    // EnsureArgument throws and Perform treats the start as failed.
    if (!m_bService && GetIdleTimeToShutdown() != 0)
        EnsureArgument(StartShutdownMonitor());
    OnStart();

    // Classes are registered suspended and then resumed together, so no client can activate one
    // before all of them are available.
    m_classRegistrationResult = RegisterClassObjects(CLSCTX_LOCAL_SERVER, REGCLS_SUSPENDED | REGCLS_MULTIPLEUSE);
    CoResumeClassObjects();
    // Running with no class would report "started" to nobody: the start fails instead.
    return m_classRegistrationResult == S_OK;
}

void CModule::MessageLoop()
{
    MSG message;
    // GetMessageA returns 0 for WM_QUIT and -1 on error, and both end the loop.
    while (GetMessageA(&message, nullptr, 0, 0) > 0)
        DispatchMessageA(&message);
}

void CModule::PostMessageLoop()
{
    // Classes are revoked first, so no new activation arrives while OnStop runs.
    RevokeClassObjects();
    OnStop();
    // A non-service server with idle shutdown pauses for GetSleepPauseToFinish before leaving COM.
    if (!m_bService && GetIdleTimeToShutdown() != 0)
        Sleep(GetSleepPauseToFinish());
    // Objects that clients still hold (a service stop does not wait for them) keep their
    // stubs. Leaving COM would tear those down and wait for the calls in flight on their
    // interfaces without a bound; a client that keeps calling can keep that wait going
    // for ever. The process ends next, which cuts those clients off all the same.
    if (m_comInitialized && GetLockCount() == 0)
        CComSupport::Uninitialize();
    m_comInitialized = false;
}

void CModule::Terminate()
{
    // Only the running module may terminate; once the slot is cleared, another WinMain can claim
    // it.
    EnsureArgument(runningModule == this);
    m_initialized = false;
    OnTerm();
    Term();
    runningModule = nullptr;
}

int CModule::ShowMessage(LPCSTR text, UINT type)
{
    CString caption;
    GetDisplayName(caption);
    return CMessageBoxReporter::GetInstance().Show(text, caption, type);
}

void CModule::PostQuitToLoop()
{
    // For example, if the monitor asks before the loop thread has set its id, the flag stays set,
    // and the pre-loop step's exchange takes it and posts WM_QUIT.
    DWORD loopThread = m_loopThreadId;
    if (loopThread == 0) {
        // Asked before the loop thread is known: the pre-loop step posts it. The loop
        // thread may have published its id and taken the flag in between, so look
        // again; whoever takes the flag back posts the quit, exactly once.
        m_quitPending = true;
        loopThread = m_loopThreadId;
        if (loopThread == 0 || !m_quitPending.exchange(false))
            return;
    }
    PostThreadMessageA(loopThread, WM_QUIT, 0, 0);
}

void CModule::LogMessage(LPCSTR format, ...)
{
    // Longer output is cut to LogMessageLength characters; vsnprintf always terminates the text
    // within the buffer.
    char text[LogMessageLength + 1] = {};
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    // Outside a service, the text goes to standard output with no newline added.
    if (!m_bService) {
        std::fputs(text, stdout);
        return;
    }
    // A separate Windows event-log writer for the service-name source is opened on each call; if
    // Open fails, nothing is logged.
    CNTEventLogWriter writer;
    writer.SetSourceName(m_serviceName);
    if (writer.Open(nullptr))
        writer.Write(EVENTLOG_INFORMATION_TYPE, ModuleStatusCategory, LogMessageEventId, nullptr, 0, nullptr,
                     static_cast<LPCSTR>(text), static_cast<LPCSTR>(nullptr));
}

void CModule::GetDisplayName(CString& name)
{
    name = m_displayNamePointer != nullptr ? m_displayNamePointer : m_serviceName;
}

void CModule::InitEventSource()
{
    SetEventSourceName(m_serviceName);
}

void CModule::InitServiceStatus()
{
    // Stop is the only control accepted. The state starts at STOPPED, so a later START_PENDING
    // counts as a change.
    m_serviceStatus.dwServiceType = m_serviceType;
    m_serviceStatus.dwCurrentState = SERVICE_STOPPED;
    m_serviceStatus.dwControlsAccepted = SERVICE_ACCEPT_STOP;
    m_serviceStatus.dwWin32ExitCode = 0;
    m_serviceStatus.dwServiceSpecificExitCode = 0;
    m_serviceStatus.dwCheckPoint = 0;
    m_serviceStatus.dwWaitHint = 0;
}

void CModule::OnStart() {}
void CModule::OnStop() {}
void CModule::OnFirstLock() {}
void CModule::OnInit() {}
void CModule::OnTerm() {}
void CModule::OnServiceStopping() {}
void CModule::OnServicePausing() {}
void CModule::OnServiceContinuing() {}

bool CModule::IsAborting()
{
    return false;
}

// Callers pass either ServiceSpecificExitCode with an HRESULT as the specific code, or a Win32
// error with 0.
void CModule::SetExitCode(DWORD win32ExitCode, DWORD serviceSpecificExitCode)
{
    m_serviceStatus.dwWin32ExitCode = win32ExitCode;
    m_serviceStatus.dwServiceSpecificExitCode = serviceSpecificExitCode;
}

HINSTANCE CModule::GetModuleInstance()
{
    return m_hInst;
}

HINSTANCE CModule::GetResourceInstance()
{
    return m_hInstResource;
}

CString CModule::GetName()
{
    return m_serviceName;
}

void CModule::Load(CAbstractRegistry* store)
{
    // Both bases load from the same store, root first; Save and Reset follow the same order.
    CModuleRoot::Load(store);
    CModuleParameters::Load(store);
}

void CModule::Save(CAbstractRegistry* store)
{
    CModuleRoot::Save(store);
    CModuleParameters::Save(store);
}

void CModule::Reset()
{
    CModuleRoot::Reset();
    CModuleParameters::Reset();
}

// ---- registration -------------------------------------------------------------------

HRESULT CModule::RegisterModule(BOOL registerTypeLib, BOOL asService)
{
    // COM is initialised for the whole registration and uninitialised on every return after a
    // successful initialisation.
    HRESULT hr = CComSupport::Initialize();
    if (FAILED(hr))
        return CHECK_HRESULT(hr);
    // A service still there after the removal (it could not be deleted, or stays marked
    // for deletion) blocks a new one of the same name.
    const BOOL oldServiceRemoved = RemoveService();
    // Copied now, because InstallService resets m_serviceError.
    const DWORD removalError = m_serviceError;

    hr = UpdateRegistryFromResource(m_registryResourceId, TRUE);
    if (FAILED(hr)) {
        CComSupport::Uninitialize();
        return CHECK_HRESULT(hr);
    }

    CRegKey appIdRoot;
    CRegKey appIdKey;
    LONG error = appIdRoot.Open(HKEY_CLASSES_ROOT, "AppID", KEY_WRITE);
    if (error == ERROR_SUCCESS)
        error = appIdKey.Open(appIdRoot, m_appId, KEY_WRITE);
    if (error != ERROR_SUCCESS) {
        CComSupport::Uninitialize();
        return error;
    }
    // Both service values are removed first, so a local-server registration leaves the AppID
    // without a LocalService value.
    RegDeleteValueA(appIdKey, LocalServiceValueName);
    RegDeleteValueA(appIdKey, DisabledLocalServiceValueName);

    HRESULT serviceResult = S_OK;
    if (asService) {
        // The AppID names the service only when there is one: COM would otherwise try
        // to start a service that does not exist.
        if (!oldServiceRemoved) {
            RegDeleteValueA(appIdKey, ServiceParametersValueName);
            serviceResult = HRESULT_FROM_WIN32(removalError);
        } else if (InstallService()) {
            RegSetValueExA(appIdKey, LocalServiceValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(m_serviceName),
                           static_cast<DWORD>(std::strlen(m_serviceName) + 1));
            RegSetValueExA(appIdKey, ServiceParametersValueName, 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(ServiceParametersText), sizeof(ServiceParametersText));
        } else {
            RegDeleteValueA(appIdKey, ServiceParametersValueName);
            // ERROR_SERVICE_DOES_NOT_EXIST is used when InstallService failed without recording an
            // error code.
            serviceResult = HRESULT_FROM_WIN32(m_serviceError != ERROR_SUCCESS ? m_serviceError : ERROR_SERVICE_DOES_NOT_EXIST);
        }
    }

    // Server and type-library registration still run after a service failure; that failure becomes
    // the result only when they succeed.
    hr = RegisterServer(FALSE);
    if (SUCCEEDED(hr) && registerTypeLib)
        hr = RegisterTypeLib();
    if (SUCCEEDED(hr) && FAILED(serviceResult))
        hr = serviceResult;
    CComSupport::Uninitialize();
    return CHECK_HRESULT(hr);
}

HRESULT CModule::UnregisterModule()
{
    HRESULT hr = CComSupport::Initialize();
    if (FAILED(hr))
        return CHECK_HRESULT(hr);
    // Every step runs; the first failure is the result.
    HRESULT result = UpdateRegistryFromResource(m_registryResourceId, FALSE);
    if (!RemoveService() && SUCCEEDED(result))
        result = HRESULT_FROM_WIN32(m_serviceError);
    hr = UnregisterServer(FALSE);
    if (FAILED(hr) && SUCCEEDED(result))
        result = hr;
    // A type library that is not registered is no failure (some systems call it one).
    CRegKey typeLibrary;
    if (m_registerTypeLib &&
        typeLibrary.Open(HKEY_CLASSES_ROOT, "TypeLib\\" + StringFromGuid(m_libid), KEY_READ) == ERROR_SUCCESS) {
        typeLibrary.Close();
        hr = UnRegisterTypeLib();
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    CComSupport::Uninitialize();
    return CHECK_HRESULT(result);
}

BOOL CModule::IsServiceInstalled()
{
    CServiceManagerCalls& calls = CServiceManagerCalls::GetInstance();
    CServiceHandle manager(calls.OpenManager(SC_MANAGER_ALL_ACCESS));
    // A manager that cannot be opened counts as no service installed, so RemoveService then
    // reports success.
    if (!manager)
        return FALSE;
    CServiceHandle service(calls.OpenService(manager.Get(), m_serviceName, SERVICE_QUERY_CONFIG));
    return service ? TRUE : FALSE;
}

BOOL CModule::InstallService()
{
    m_serviceError = ERROR_SUCCESS;
    // An existing service of this name counts as installed, whatever its configuration.
    if (IsServiceInstalled())
        return TRUE;
    CString message;
    CServiceManagerCalls& calls = CServiceManagerCalls::GetInstance();
    CServiceHandle manager(calls.OpenManager(SC_MANAGER_ALL_ACCESS));
    if (!manager) {
        m_serviceError = ::GetLastError();
        message.Format("Couldn't open service manager (%lu)", static_cast<unsigned long>(m_serviceError));
        ShowMessage(message, MB_ICONERROR);
        return FALSE;
    }
    char path[MAX_PATH + 2] = {};
    path[0] = '"';
    // The buffer holds a quote, at most MAX_PATH-1 characters, the closing quote and a NUL. A
    // length of MAX_PATH means the name was cut. For example, length 10 puts quotes at indexes 0
    // and 11 and the NUL at 12.
    DWORD length = ::GetModuleFileNameA(nullptr, path + 1, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        m_serviceError = ERROR_FILENAME_EXCED_RANGE;
        message.Format("Couldn't create service (%lu)", static_cast<unsigned long>(m_serviceError));
        ShowMessage(message, MB_ICONERROR);
        return FALSE;
    }
    std::strcat(path, "\"");
    CString displayName;
    GetDisplayName(displayName);
    CServiceHandle service(calls.CreateService(manager.Get(), m_serviceName, displayName, m_serviceType, m_startType,
                                               path, m_dependencies));
    if (!service) {
        m_serviceError = ::GetLastError();
        message.Format("Couldn't create service (%lu)", static_cast<unsigned long>(m_serviceError));
        ShowMessage(message, MB_ICONERROR);
        return FALSE;
    }
    return TRUE;
}

BOOL CModule::RemoveService()
{
    m_serviceError = ERROR_SUCCESS;
    // No service means nothing to remove, and that counts as success.
    if (!IsServiceInstalled())
        return TRUE;
    CString message;
    CServiceManagerCalls& calls = CServiceManagerCalls::GetInstance();
    CServiceHandle manager(calls.OpenManager(SC_MANAGER_ALL_ACCESS));
    if (!manager) {
        m_serviceError = ::GetLastError();
        message.Format("Couldn't open service manager (%lu)", static_cast<unsigned long>(m_serviceError));
        ShowMessage(message, MB_ICONERROR);
        return FALSE;
    }
    CServiceHandle service(calls.OpenService(manager.Get(), m_serviceName, SERVICE_STOP | DELETE | SERVICE_QUERY_STATUS));
    if (!service) {
        m_serviceError = ::GetLastError();
        message.Format("Couldn't open service (%lu)", static_cast<unsigned long>(m_serviceError));
        ShowMessage(message, MB_ICONERROR);
        return FALSE;
    }
    SERVICE_STATUS status{};
    // The stop result is ignored; deletion is requested either way.
    calls.ControlService(service.Get(), SERVICE_CONTROL_STOP, &status);
    BOOL deleted = calls.DeleteService(service.Get());
    // Read right after DeleteService, before closing the handle can change the last error.
    DWORD error = ::GetLastError();
    // The handle is closed before waiting, because a service marked for deletion goes only once
    // all handles to it are closed.
    service.Close();
    if (!deleted) {
        m_serviceError = error;
        message.Format("Service could not be deleted (%lu)", static_cast<unsigned long>(error));
        ShowMessage(message, MB_ICONERROR);
        return FALSE;
    }
    // A running service is deleted only when it has stopped; a new one of the same name
    // cannot be created before.
    if (!WaitForServiceGone(manager.Get())) {
        m_serviceError = ERROR_SERVICE_MARKED_FOR_DELETE;
        message.Format("Service is marked for deletion but still there (%lu)", static_cast<unsigned long>(m_serviceError));
        ShowMessage(message, MB_ICONERROR);
        return FALSE;
    }
    return TRUE;
}

bool CModule::WaitForServiceGone(SC_HANDLE manager)
{
    CServiceManagerCalls& calls = CServiceManagerCalls::GetInstance();
    for (DWORD waited = 0;; waited += ServiceRemovalPollInterval) {
        // Any failure to open counts as gone. For example, with an interval of 100 and a timeout
        // of 250, the service is opened at waited 0, 100, 200 and 300, and the wait gives up at
        // 300.
        CServiceHandle service(calls.OpenService(manager, m_serviceName, SERVICE_QUERY_STATUS));
        if (!service)
            return true;
        if (waited >= m_serviceRemovalTimeout)
            return false;
        service.Close();
        Sleep(ServiceRemovalPollInterval);
    }
}

// ---- Windows service ------------------------------------------------------------------

void CModule::RequireService() const
{
    EnsureArgument(m_bService != FALSE);
}

void WINAPI CModule::ServiceMainEntry(DWORD, LPSTR*)
{
    // Runs on the dispatcher's thread, so the module is found again through the process's COM
    // module.
    CModule* module = GetProcessModule();
    if (module == nullptr)
        return;
    try {
        module->ServiceMain();
    } catch (...) {
        // Never leave the service pending: report it stopped with the failure.
        module->SetExitCode(ServiceSpecificExitCode, static_cast<DWORD>(HResultFromCurrentException()));
        try {
            module->ChangeServiceState(SERVICE_STOPPED);
        } catch (...) {
        }
    }
}

void CModule::ServiceMain()
{
    RequireService();
    // Reset to STOPPED so that START_PENDING is a change that raises the state event.
    m_serviceStatus.dwCurrentState = SERVICE_STOPPED;
    SERVICE_STATUS_HANDLE handle = RegisterServiceCtrlHandlerA(m_serviceName, ServiceControlHandler);
    if (handle == nullptr) {
        // With no status handle nothing can be reported to the manager, so only an event is
        // logged.
        ReportServiceEvent(EventHandlerNotInstalled, EVENTLOG_ERROR_TYPE, Decimal(::GetLastError()));
        return;
    }
    m_statusHandle = handle;
    ChangeServiceState(SERVICE_START_PENDING);
    // Cleared after START_PENDING is sent, so the run starts with a zero exit code and no
    // checkpoint.
    m_serviceStatus.dwWin32ExitCode = 0;
    m_serviceStatus.dwCheckPoint = 0;
    m_serviceStatus.dwWaitHint = 0;
    try {
        RunGuarded();
    } catch (...) {
        SetExitCode(ServiceSpecificExitCode, static_cast<DWORD>(HResultFromCurrentException()));
    }
    ChangeServiceState(SERVICE_STOPPED);
}

void WINAPI CModule::ServiceControlHandler(DWORD controlCode)
{
    CModule* module = GetProcessModule();
    if (module == nullptr)
        return;
    try {
        module->HandleServiceControl(controlCode);
    } catch (...) {
        OutputDebugStringA("service control failed\n");
    }
}

void CModule::HandleServiceControl(DWORD controlCode)
{
    RequireService();
    switch (controlCode) {
    case SERVICE_CONTROL_STOP: OnServiceStop(); break;
    case SERVICE_CONTROL_PAUSE: OnServicePause(); break;
    case SERVICE_CONTROL_CONTINUE: OnServiceContinue(); break;
    case SERVICE_CONTROL_INTERROGATE: OnServiceInterrogate(); break;
    case SERVICE_CONTROL_SHUTDOWN: OnServiceShutdown(); break;
    // Unknown codes are logged as a warning, with the code as decimal text.
    default: ReportServiceEvent(EventBadServiceRequest, EVENTLOG_WARNING_TYPE, Decimal(controlCode)); break;
    }
}

void CModule::OnServiceStop()
{
    RequireService();
    // Stop only posts WM_QUIT. When the loop ends, Perform reaches Stopped, and that sends
    // SERVICE_STOPPED.
    ChangeServiceState(SERVICE_STOP_PENDING);
    OnServiceStopping();
    PostQuitToLoop();
}

void CModule::OnServicePause()
{
    RequireService();
    // Pause and continue only change the reported state around their hooks; the message loop keeps
    // serving clients.
    ChangeServiceState(SERVICE_PAUSE_PENDING);
    OnServicePausing();
    ChangeServiceState(SERVICE_PAUSED);
}

void CModule::OnServiceContinue()
{
    RequireService();
    ChangeServiceState(SERVICE_CONTINUE_PENDING);
    OnServiceContinuing();
    ChangeServiceState(SERVICE_RUNNING);
}

void CModule::OnServiceInterrogate()
{
    RequireService();
}

void CModule::OnServiceShutdown()
{
    RequireService();
}

void CModule::OnServiceStateChanged(DWORD)
{
    RequireService();
    ReportServiceState(m_serviceStatus.dwCurrentState);
}

void CModule::ChangeServiceState(DWORD state)
{
    RequireService();
    DWORD old = m_serviceStatus.dwCurrentState;
    m_serviceStatus.dwCurrentState = state;
    // The state event fires before the manager is told about the new state.
    if (state != old)
        OnServiceStateChanged(old);
    if (state == SERVICE_STOPPED) {
        // STOPPED reaches the manager once, although both the module's stop and the
        // main function's end ask for it.
        SERVICE_STATUS_HANDLE handle = m_statusHandle.exchange(nullptr);
        if (handle != nullptr)
            SetServiceStatus(handle, &m_serviceStatus);
        return;
    }
    // Every other state is sent only while a handle is registered; after STOPPED has cleared it,
    // nothing more is sent.
    SERVICE_STATUS_HANDLE handle = m_statusHandle;
    if (handle != nullptr)
        SetServiceStatus(handle, &m_serviceStatus);
}

// ---- lock count and idle shutdown -----------------------------------------------------

LONG CModule::Lock()
{
    // Valid only between WinMain's initialisation and Terminate; the first lock calls OnFirstLock.
    EnsureArgument(m_initialized);
    LONG count = InterlockedIncrement(&m_nLockCnt);
    EnsureArgument(count >= 1);
    if (count == 1)
        OnFirstLock();
    return count;
}

LONG CModule::Unlock()
{
    EnsureArgument(m_initialized);
    LONG count = InterlockedDecrement(&m_nLockCnt);
    EnsureArgument(count >= 0);
    // The last unlock may end a non-service server through OnLastUnlock.
    if (count == 0)
        OnLastUnlock();
    return count;
}

void CModule::OnLastUnlock()
{
    // A service ends by a service stop, never by losing its last client.
    if (m_bService)
        return;
    if (GetIdleTimeToShutdown() == 0) {
        // With no idle time, the server quits as soon as the last client lets go.
        PostQuitToLoop();
        return;
    }
    // Set before the event is signalled, so the monitor sees the activity however it wakes.
    m_activity = true;
    CSynCriticalSectionLock lock(&m_shutdownEventSection);
    // After the monitor has ended its event is closed; its WM_QUIT is already posted.
    if (m_monitorRunning)
        m_shutdownEvent.Set();
}

bool CModule::StartShutdownMonitor()
{
    EnsureArgument(GetIdleTimeToShutdown() != 0);
    CSynCriticalSectionLock lock(&m_shutdownEventSection);
    // The event is created under the same lock that OnLastUnlock takes, and m_monitorRunning is
    // set under that lock too, so a signal never reaches a missing event.
    if (!m_shutdownEvent.CreateAutoReset())
        return false;
    HANDLE thread = CreateThread(nullptr, 0, ShutdownMonitorThreadProc, this, 0, nullptr);
    if (thread == nullptr) {
        m_shutdownEvent.Close();
        return false;
    }
    CloseHandle(thread); // never joined: the monitor ends by itself after posting WM_QUIT
    m_monitorRunning = true;
    return true;
}

void CModule::RunShutdownMonitor()
{
    const DWORD idleTime = GetIdleTimeToShutdown();
    EnsureArgument(idleTime != 0);
    // Sleeps until the first last unlock; OnLastUnlock sets m_activity before signalling.
    m_shutdownEvent.WaitForever();
    bool waitForNext = m_activity;
    while (waitForNext) {
        // Each signal within idleTime restarts the wait. For example, with 5000 ms, an unlock at 0
        // and another at 3000 end the wait at 8000.
        do {
            m_activity = false;
        } while (m_shutdownEvent.Wait(idleTime) == WAIT_OBJECT_0);
        waitForNext = false;
        // Checked twice, around CoSuspendClassObjects, so that a client that arrived just before
        // suspension is still noticed.
        if (!m_activity && GetLockCount() == 0) {
            CoSuspendClassObjects();
            if (!m_activity && GetLockCount() == 0)
                break;
        }
        // A client came meanwhile: wait for its last unlock.
        m_shutdownEvent.WaitForever();
        waitForNext = m_activity;
    }
    {
        CSynCriticalSectionLock lock(&m_shutdownEventSection);
        m_monitorRunning = false;
        // Closed under the lock, so OnLastUnlock, which checks m_monitorRunning, never sets a
        // closed event.
        EnsureArgument(m_shutdownEvent.Close() != FALSE);
    }
    PostQuitToLoop();
}
