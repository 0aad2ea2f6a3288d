/*
 * Implements the root's process services around one event-log writer. OpenEventLog builds that
 * writer from the source's registry settings, gives it message modules mapped as data, makes it
 * current and installs the shared thread-error sink, remembering the writer and sink it replaced.
 * CloseEventLog puts both back before the new writer is deleted. Finalize and the destructor close
 * the log only while an open is outstanding. The event reports add the process id or the service
 * name as the first insert, and RunGuarded and InitializeSecurityOnce turn failures into events
 * and exit codes.
 */
#include "comhost/ModuleRoot.h"

#include "comhost/EventIds.h"
#include "comhost/EventLogThreadErrorSink.h"
#include "comhost/EventLogWriter.h"
#include "comhost/EventLogWriterFactory.h"
#include "comhost/EventLogWriterUse.h"
#include "comhost/TextEventLogFileWriter.h"
#include "foundation/com/ErrorTexts.h"
#include "foundation/com/HResultTrap.h"
#include "foundation/settings/Registry.h"
#include "foundation/threads/WorkerThreadGroup.h"
#include "platform/InvalidArgException.h"

namespace
{
constexpr char EventLogSourcesKey[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application";
constexpr char CategoryMessageFileValueName[] = "CategoryMessageFile";
constexpr char EventMessageFileValueName[] = "EventMessageFile";
// Message modules are only read for their message tables: map them as data, so no
// code of a file named in the registry ever runs in this process.
constexpr DWORD MessageModuleLoadFlags = LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE;
constexpr DWORD FirstServiceState = SERVICE_STOPPED;
constexpr DWORD LastServiceState = SERVICE_PAUSED;

// One sink for the process, never deleted: a dying worker may be inside its Report
// while the event log closes.
CEventLogThreadErrorSink& EventLogSink()
{
    // A function-local static, built on the first open and shared by every later open of the
    // process.
    static CEventLogThreadErrorSink sink;
    return sink;
}

CString CurrentProcessIdText()
{
    CString text;
    // %lu matches DWORD, which is an unsigned long on Windows.
    text.Format("%lu", ::GetCurrentProcessId());
    return text;
}
}

CModuleRoot::CModuleRoot() : m_versionInfo(static_cast<HMODULE>(nullptr))
{
}

CModuleRoot::~CModuleRoot()
{
    if (!IsEventLogOpen())
        return;
    try
    {
        CloseEventLog();
    }
    catch (...)
    {
        // Nothing is left to report to at process end.
    }
}

void CModuleRoot::WaitForWorkerThreads()
{
    if (DefaultWorkerThreadGroup != nullptr)
        DefaultWorkerThreadGroup->StopAll();
}

void CModuleRoot::Finalize()
{
    // The aborting event is written before the close, while the module's writer is still current.
    if (IsAborting())
        ReportModuleEvent(EventModuleAborting, EVENTLOG_WARNING_TYPE, m_versionText);
    // A log whose open failed has nothing to close.
    if (!m_eventSourceName.IsEmpty() && IsEventLogOpen())
        CloseEventLog();
}

void CModuleRoot::InitializeRoot()
{
    if (!m_eventSourceName.IsEmpty())
        OpenEventLog(m_eventSourceName);
}

void CModuleRoot::OpenEventLog(LPCSTR sourceName)
{
    EnsureArgument(m_savedWriter == nullptr && sourceName != nullptr && *sourceName != '\0');
    const HINSTANCE resourceInstance = GetResourceInstance();
    // The default module is set before the writer is built from the settings.
    CTextEventLogFileWriter::SetDefaultModule(resourceInstance);
    // Until it becomes current below, this function owns the writer: any exception in the block
    // deletes it.
    CEventLogWriter* writer = CreateEventLogWriterFromRegistry(sourceName, EventLogType::WindowsEventLog, true);
    try
    {
        CString sourceKeyPath(EventLogSourcesKey);
        CRegistry sourceKey(HKEY_LOCAL_MACHINE, sourceKeyPath);
        std::unique_ptr<CAbstractRegistry> key = sourceKey.OpenSubKey(sourceName);
        // A source with no key under the event-log sources raises here and takes the clean-up
        // path.
        EnsureArgument(key != nullptr);
        writer->SetCategoryModule(LoadMessageModule(*key, CategoryMessageFileValueName, m_categoryLibrary));
        writer->SetEventModule(LoadMessageModule(*key, EventMessageFileValueName, m_eventLibrary));
    }
    catch (...)
    {
        // After a failed open m_savedWriter is still NULL, so IsEventLogOpen stays false and the
        // log may be opened again.
        DeleteEventLogWriter(writer, true);
        m_categoryLibrary.reset();
        m_eventLibrary.reset();
        throw;
    }
    // SetCurrentEventLogWriter returns the writer it replaces; CloseEventLog makes that one
    // current again.
    m_savedWriter = SetCurrentEventLogWriter(writer);
    m_savedThreadErrorSink = CThreadErrorSink::SetInstance(&EventLogSink());
}

HMODULE CModuleRoot::LoadMessageModule(CAbstractRegistry& sourceKey, LPCSTR valueName,
                                       std::shared_ptr<void>& library)
{
    // Cleared first, so an absent value or a failed load leaves no module held from an earlier
    // open.
    library.reset();
    CString fileName;
    if (!sourceKey.ReadString(valueName, fileName))
        return GetResourceInstance();
    // Event-log message files are usually REG_EXPAND_SZ paths.
    char expanded[MAX_PATH] = {};
    // The result counts the NUL: 0 means failure and a value above MAX_PATH means the buffer was
    // short, and in both cases the unexpanded name is loaded.
    const DWORD length = ::ExpandEnvironmentStringsA(fileName, expanded, MAX_PATH);
    if (length != 0 && length <= MAX_PATH)
        fileName = expanded;
    const HMODULE module = ::LoadLibraryExA(fileName, nullptr, MessageModuleLoadFlags);
    // The deleter frees the module when the shared pointer is reset in CloseEventLog or a failed
    // open.
    if (module != nullptr)
        library = std::shared_ptr<void>(module, [](void* loaded) { ::FreeLibrary(static_cast<HMODULE>(loaded)); });
    return module;
}

void CModuleRoot::RestoreThreadErrorSink()
{
    if (m_savedThreadErrorSink == nullptr)
        return;
    CThreadErrorSink::SetInstance(m_savedThreadErrorSink);
    m_savedThreadErrorSink = nullptr;
}

void CModuleRoot::CloseEventLog()
{
    EnsureArgument(m_savedWriter != nullptr);
    // The sink goes first, so a dying worker stops reporting into the writer that is about to be
    // deleted.
    RestoreThreadErrorSink();
    // The saved writer is current again before the old one goes, so a late event from
    // another thread never reaches a deleted writer through the current pointer.
    CEventLogWriter* writer = SetCurrentEventLogWriter(m_savedWriter);
    m_savedWriter = nullptr;
    DeleteEventLogWriter(writer, true);
    // The message modules are released only after the writer that read messages from them is gone.
    m_categoryLibrary.reset();
    m_eventLibrary.reset();
}

void CModuleRoot::Load(CAbstractRegistry* store)
{
    CComSupport::Load(store);
    CModuleRootParameters::Load(store);
}

void CModuleRoot::Save(CAbstractRegistry* store)
{
    CComSupport::Save(store);
}

void CModuleRoot::Reset()
{
    CComSupport::Reset();
}

void CModuleRoot::ReportModuleEvent(DWORD eventId, WORD eventType, LPCSTR text)
{
    const CString processId = CurrentProcessIdText();
    CEventLogWriterUse()->Write(eventType, ModuleStatusCategory, eventId, nullptr, 0, nullptr,
                                static_cast<LPCSTR>(processId), text, nullptr);
}

void CModuleRoot::ReportServiceEvent(DWORD eventId, WORD eventType, LPCSTR text)
{
    const CString serviceName = GetName();
    CEventLogWriterUse()->Write(eventType, ServiceStatusCategory, eventId, nullptr, 0, nullptr,
                                static_cast<LPCSTR>(serviceName), text, nullptr);
}

void CModuleRoot::ReportServiceState(DWORD serviceState)
{
    const bool known = serviceState >= FirstServiceState && serviceState <= LastServiceState;
    // The offset from SERVICE_STOPPED picks the event: SERVICE_RUNNING (4) gives
    // EventServiceStopped + 3.
    ReportServiceEvent(known ? EventServiceStopped + (serviceState - FirstServiceState) : 0, EVENTLOG_SUCCESS);
}

void CModuleRoot::ReportSecurityFailure(HRESULT hr)
{
    CString description;
    DescribeHResult(description, hr, nullptr, true, GetErrorMessageModule());
    ReportModuleEvent(EventComSecurityFailed, EVENTLOG_WARNING_TYPE, description);
}

void CModuleRoot::LoadVersionText()
{
    // The version info is bound to the module instance only here, since it is constructed without
    // a module.
    m_versionInfo.SetModule(GetModuleInstance());
    CString text;
    // Without a version resource the text keeps the value it had before.
    if (m_versionInfo.GetFileVersion(text))
        m_versionText = text;
}

HRESULT CModuleRoot::InitializeSecurityOnce()
{
    // Only a success sets the flag, so after a failure the next call tries InitializeSecurity
    // again.
    if (m_securityDone)
        return S_OK;
    const HRESULT hr = InitializeSecurity();
    if (SUCCEEDED(hr))
    {
        m_securityDone = true;
        return S_OK;
    }
    return CHECK_HRESULT(hr);
}

void CModuleRoot::RunGuarded()
{
    const CString name = GetName();
    const int result = PerformGuarded(m_concurrencyLevel, name);
    // 0 means Perform ran; HeldElsewhere means the level is held by another holder; any other
    // value is a mutex failure and goes into the event as a decimal number.
    if (result == 0)
        return;
    if (result == HeldElsewhere)
    {
        ReportModuleEvent(EventConcurrencyLevelHeld, EVENTLOG_ERROR_TYPE);
        SetExitCode(ServiceSpecificExitCode, LevelHeldExitCode);
        return;
    }
    CString error;
    error.Format("%d", result);
    ReportModuleEvent(EventConcurrencyMutexFailed, EVENTLOG_ERROR_TYPE, error);
    SetExitCode(ServiceSpecificExitCode, MutexFailedExitCode);
}
