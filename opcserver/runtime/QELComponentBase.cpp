/*
 * Carries out the component's lifecycle. Attaching to the runtime module fixes the settings key
 * and lets the module load the component. Start reads the version, parameters and configuration,
 * then opens three events and starts the shutdown worker; Stop reverses this after asking any
 * remaining servers to go. Shutdown requests pass to the worker through a one-slot handoff: the
 * request-taken event grants the slot, m_shutdownReason holds the text, and the request event
 * wakes the worker. The load and unload run their virtual steps in a fixed, mirrored order under
 * the tree's write access.
 */
#include "opcserver/runtime/QELComponentBase.h"

#include "foundation/com/CoTaskStrings.h"
#include "foundation/sync/SynCriticalSectionLock.h"
#include "foundation/text/PathFunctions.h"
#include "foundation/text/VersionInfo.h"
#include "foundation/threads/ThreadErrorSink.h"
#include "foundation/time/FileTime.h"
#include "idl/OpcCommon.h"
#include "opcserver/runtime/QELModule.h"
#include "opcserver/runtime/QELTreeGuard.h"
#include "platform/ComPtr.h"
#include "platform/ComTaskMemPtr.h"
#include "platform/InvalidArgException.h"

#include <atomic>

CQELComponentBase::CQELComponentBase() : CApplicationRegistry(nullptr, nullptr) {}

CQELComponentBase::~CQELComponentBase()
{
    // A running worker would call into a half-destroyed component; a destructor cannot
    // raise, so the broken rule is reported and the worker stopped.
    if (m_worker.IsActive())
    {
        CThreadErrorSink::GetInstance().ReportSurvived(m_serverName, "Component destroyed with its worker running.");
        try
        {
            m_worker.Stop();
        }
        catch (...)
        {
        }
    }
}

void CQELComponentBase::SetModule(CQELModule* module)
{
    if (module == m_module)
        return;
    // Runs while m_module still holds the old module, which its check needs; the new module is
    // passed as the argument.
    if (m_module != nullptr)
        OnModuleDetaching(module);
    m_module = module;
    // Runs after the assignment because OnModuleAttached reads m_module and hands it the
    // component.
    if (module != nullptr)
        OnModuleAttached();
}

void CQELComponentBase::OnModuleAttached()
{
    EnsureArgument(m_module != nullptr);
    // The key is fixed now, from the vendor as the constructor set it.
    const CString vendor = GetVendorName();
    SetCompanyName(vendor);
    SetApplicationName(m_serverName);
    // The module loads the component only after the company and application names are set.
    m_module->Load(this);
}

void CQELComponentBase::OnModuleDetaching(CQELModule*)
{
    EnsureArgument(m_module != nullptr);
}

void CQELComponentBase::ReadVersionResource()
{
    CVersionInfo version(static_cast<HMODULE>(nullptr));
    // Without a readable resource, the default version 2.1.432 stays.
    if (!version.Request())
        return;
    VS_FIXEDFILEINFO* info = nullptr;
    if (version.GetFixedFileInfo(&info) && info != nullptr)
        SetVersion(HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS), HIWORD(info->dwFileVersionLS));
    version.Release();
}

void CQELComponentBase::SetVersion(WORD major, WORD minor, WORD build)
{
    m_version[0] = major;
    m_version[1] = minor;
    m_version[2] = build;
}

void CQELComponentBase::GetVersion(WORD* major, WORD* minor, WORD* build) const
{
    EnsureArgument(major != nullptr && minor != nullptr && build != nullptr);
    *major = m_version[0];
    *minor = m_version[1];
    *build = m_version[2];
}

bool CQELComponentBase::Start()
{
    EnsureArgument(m_module != nullptr);
    ReadVersionResource();
    SetConfigurationFileName(GetDefaultConfigurationFileName());
    LoadParameters();
    CreateRoot();
    LoadConfiguration();
    // The request-taken event starts signalled so the first TryRequestShutdown passes at once; the
    // no-server event starts signalled because no server is registered yet.
    EnsureArgument(m_shutdownRequestEvent.Create(FALSE, FALSE));
    EnsureArgument(m_requestTakenEvent.Create(FALSE, TRUE));
    EnsureArgument(m_noServerEvent.Create(TRUE, TRUE));
    return StartWorker();
}

bool CQELComponentBase::StartWorker()
{
    return m_worker.Start();
}

void CQELComponentBase::Stop()
{
    // A zero wait only polls: a timeout means a server is still registered and must be asked to go
    // first; any other result than signalled breaks the rule.
    const DWORD wait = m_noServerEvent.Wait(0);
    if (wait == WAIT_TIMEOUT)
        AskServersToGo();
    else
        EnsureArgument(wait == WAIT_OBJECT_0);
    m_worker.Stop();
    // The events stay open through the unload: servers taken down there may still be
    // in a call that asks for a shutdown.
    UnloadConfiguration();
    EnsureArgument(m_requestTakenEvent.Close());
    EnsureArgument(m_shutdownRequestEvent.Close());
    EnsureArgument(m_noServerEvent.Close());
    DeleteRoot();
}

void CQELComponentBase::AskServersToGo()
{
    bool notified = false;
    if (m_worker.IsActive())
    {
        RequestShutdown("");
        // The worker has the request once it gives the signal back. Should it end on
        // the way, the clients are told from here.
        while (!notified)
        {
            // Because the event resets itself, RequestShutdown's wait consumed it, so it is
            // signalled again only when the worker takes this request.
            if (m_requestTakenEvent.Wait(ShutdownRequestPoll) == WAIT_OBJECT_0)
                notified = true;
            else if (!m_worker.IsActive())
                break;
        }
    }
    if (!notified)
        NotifyShutdown("");
    // The result is ignored: after LastServerWait, 5000 ms, Stop goes on whether or not the last
    // server has left.
    m_noServerEvent.Wait(LastServerWait);
}

void CQELComponentBase::RequestShutdown(LPCSTR reason)
{
    TryRequestShutdown(reason, INFINITE);
}

bool CQELComponentBase::TryRequestShutdown(LPCSTR reason, DWORD timeout)
{
    // Taking the auto-reset event gives this caller the only right to write m_shutdownReason until
    // the worker sets it again.
    if (m_requestTakenEvent.Wait(timeout) != WAIT_OBJECT_0)
        return false;
    // A null reason is sent as empty text.
    m_shutdownReason = reason != nullptr ? reason : "";
    EnsureArgument(m_shutdownRequestEvent.Set());
    return true;
}

void CQELComponentBase::TakeShutdownRequest()
{
    // The bounded wait returns each unit of work after at most ShutdownRequestPoll, 1000 ms, when
    // no request comes.
    if (m_shutdownRequestEvent.Wait(ShutdownRequestPoll) != WAIT_OBJECT_0)
        return;
    // Copied before the event is set, since a waiting requester may overwrite m_shutdownReason as
    // soon as it is.
    const CString reason = m_shutdownReason;
    EnsureArgument(m_requestTakenEvent.Set());
    NotifyShutdown(reason);
}

void CQELComponentBase::SendShutdownRequest(IEnumConnections* connections, LPCSTR reason)
{
    if (connections == nullptr)
        return;
    CComTaskMemPtr<WCHAR> text;
    // The text is converted once and shared by every sink; if the conversion fails, no client is
    // told.
    if (FAILED(CoTaskAllocStringA(reason != nullptr ? reason : "", &text, false)))
        return;
    CONNECTDATA connection{};
    while (connections->Next(1, &connection, nullptr) == S_OK)
    {
        CComPtr<IUnknown> sinkUnknown;
        // Attach takes over the reference Next returned, so each connection's sink is released
        // when the loop moves on.
        sinkUnknown.Attach(connection.pUnk);
        CComPtr<IOPCShutdown> sink;
        if (sinkUnknown && SUCCEEDED(sinkUnknown->QueryInterface(IID_IOPCShutdown, reinterpret_cast<void**>(&sink))))
            sink->ShutdownRequest(text.Get());
    }
}

FILETIME CQELComponentBase::GetCurrentTime()
{
    const FILETIME now = GetCurrentFileTime();
    // Example: an adjustment of 10,000,000 puts the clock one second ahead of system time.
    return AddToFileTime(&now, GetCurrentTimeAdjustment());
}

FILETIME CQELComponentBase::GetStartTime() const
{
    CSynCriticalSectionLock lock(&m_stateLock);
    return m_startTime;
}

void CQELComponentBase::SetRunning(bool running)
{
    const bool old = m_running;
    m_running = running;
    if (old != running)
        OnRunningChanged(old);
}

void CQELComponentBase::SetSuspended(bool suspended)
{
    const bool old = m_suspended;
    m_suspended = suspended;
    if (old != suspended)
        OnSuspendedChanged(old);
}

void CQELComponentBase::OnRunningChanged(bool)
{
    CSynCriticalSectionLock lock(&m_stateLock);
    // Under the state lock because GetStartTime reads the stamp under the same lock; stopping
    // resets it to NullFileTime.
    m_startTime = m_running ? GetCurrentTime() : NullFileTime;
}

void CQELComponentBase::OnSuspendedChanged(bool) {}

void CQELComponentBase::ChangeConfigState(int state)
{
    const int old = m_configState;
    if (old == state)
        return;
    m_configState = state;
    OnConfigStateChanged(old);
}

bool CQELComponentBase::IsModuleService() const
{
    return m_module != nullptr && m_module->IsService();
}

CString CQELComponentBase::GetDefaultConfigurationFileName()
{
    char program[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH);
    // GetModuleFileNameA returns the full buffer size when it truncates, so a length of MAX_PATH
    // or more is treated like a failure.
    if (length == 0 || length >= MAX_PATH)
        return CString();
    // Example: a program named server.exe yields server.xml in the same folder.
    const CString path = SetPathExtension(program, m_defaultConfigurationExtension, true);
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES)
        return CString();
    return path;
}

CString CQELComponentBase::MakeConfigurationPath() const
{
    return SetPathExtension(GetConfigurationFileName(), m_defaultConfigurationExtension, false);
}

void CQELComponentBase::LoadConfiguration()
{
    // The tree stays write-locked for the whole load, so nothing sees a half-built root or
    // half-created channels.
    CQELTreeWriteAccess tree(true);
    InitializeConfiguration();
    bool ok = false;
    bool pathFits = true;
    CString path;
    try
    {
        path = MakeConfigurationPath();
    }
    catch (const CInvalidArgException&)
    {
        // A name too long for a path names no file: the load fails like a missing one.
        pathFits = false;
    }
    if (pathFits)
        ok = ReadConfigurationFile(path);
    // The root is attached and the channels created even when the file failed to read.
    AttachRoot();
    CreateChannels();
    if (IsModuleService())
        Activate();
    // The state changes last, so OnConfigStateChanged runs with the channels already created.
    ChangeConfigState(ok ? ConfigurationLoaded : ConfigurationFailed);
}

void CQELComponentBase::UnloadConfiguration()
{
    CQELTreeWriteAccess tree(true);
    // Read before DestroyChannels, which sets the state to ConfigurationNotLoaded.
    const int oldState = m_configState;
    if (IsModuleService())
        Deactivate();
    DetachRoot();
    DestroyChannels();
    // After a failed load the children stay until the root goes.
    if (oldState == ConfigurationLoaded)
        ClearRoot();
    TerminateConfiguration();
}

void CQELComponentBase::DestroyChannels()
{
    ChangeConfigState(ConfigurationNotLoaded);
}

void CQELComponentBase::LoadParameters()
{
    // Through the settings mix-in, so a derived component loads its own values too.
    CRegistrable& parameters = *this;
    parameters.Load(this);
}

bool CQELComponentBase::MatchesCLSID(REFCLSID clsid, CString text)
{
    CComTaskMemPtr<WCHAR> clsidText;
    // Matches when the braced CLSID string occurs anywhere in the text, case-sensitively;
    // otherwise the ProgID is looked up, and a class without one does not match.
    if (SUCCEEDED(StringFromCLSID(clsid, &clsidText)) && text.Find(CString(clsidText.Get())) >= 0)
        return true;
    CComTaskMemPtr<WCHAR> progId;
    if (FAILED(ProgIDFromCLSID(clsid, &progId)))
        return false;
    return text.Find(CString(progId.Get())) >= 0;
}

void CQELComponentBase::Suspend()
{
    EnterSuspendedState();
}

void CQELComponentBase::EnterSuspendedState()
{
    SetSuspended(true);
}

// The base reads nothing and reports success, so without an override the load ends in
// ConfigurationLoaded unless the path did not fit.
bool CQELComponentBase::ReadConfigurationFile(CString)
{
    return true;
}

bool CQELComponentBase::CheckReady()
{
    return true;
}

// Empty hooks; LoadConfiguration and UnloadConfiguration call them in their fixed order, and
// derived components fill them in.
void CQELComponentBase::OnConfigStateChanged(int) {}
void CQELComponentBase::CreateChannels() {}
void CQELComponentBase::TerminateConfiguration() {}
void CQELComponentBase::AttachRoot() {}
void CQELComponentBase::InitializeConfiguration() {}
void CQELComponentBase::Activate() {}
void CQELComponentBase::CreateRoot() {}
void CQELComponentBase::DeleteRoot() {}
void CQELComponentBase::DetachRoot() {}
void CQELComponentBase::Deactivate() {}
void CQELComponentBase::AttachAddressSpace() {}
void CQELComponentBase::DetachAddressSpace() {}
void CQELComponentBase::NotifyShutdown(CString) {}
void CQELComponentBase::ClearRoot() {}
