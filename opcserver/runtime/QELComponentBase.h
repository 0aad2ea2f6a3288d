// The lifecycle half of the runtime component: it fixes its settings key when the
// runtime module attaches it, loads its parameters, creates and loads the configuration
// at start, keeps the version numbers, the start time, the running and suspended flags
// and the configuration state that the OPC status reports, runs a worker that forwards
// shutdown requests to every connected client, and undoes all of it at stop.
//
// The component is its own settings store: HKLM\SOFTWARE\<vendor>\<server name>, with
// the vendor as it stood when the module attached the component (a "VendorName" value
// read later changes only the vendor text of the status).
//
// The steps of the load and unload are virtual, so the OPC half and the driver's
// component can put their work in between; this class fixes their order.
#pragma once

#include "foundation/settings/ApplicationRegistry.h"
#include "foundation/sync/SynCriticalSection.h"
#include "foundation/sync/SynEvent.h"
#include "foundation/threads/WorkerThread.h"
#include "opcserver/runtime/AbstractComponent.h"
#include "opcserver/runtime/QELComponentBaseParameters.h"
#include "platform/String.h"

#include <ocidl.h>
#include <windows.h>

class CQELModule;

// Configuration states.
inline constexpr int ConfigurationNotLoaded = 0;
inline constexpr int ConfigurationFailed = 1;
inline constexpr int ConfigurationLoaded = 2;

class CQELComponentBase : public CApplicationRegistry,
                          public virtual CQELComponentBaseParameters,
                          public virtual CAbstractComponent
{
public:
    // Version reported while the program has no version resource.
    static constexpr WORD DefaultMajorVersion = 2;
    static constexpr WORD DefaultMinorVersion = 1;
    static constexpr WORD DefaultBuildNumber = 432;
    static constexpr char DefaultConfigurationExtension[] = ".xml";
    // The worker's wait for a shutdown request per unit of work.
    static constexpr DWORD ShutdownRequestPoll = 1000;
    // How long Stop waits for clients to release their servers after the request.
    static constexpr DWORD LastServerWait = 5000;
    // How long the clients' shutdown callbacks are waited for; a call that takes longer
    // is left to finish on its own.
    static constexpr DWORD ShutdownCallbackWait = 5000;

    CQELComponentBase();
    // Requires the worker to have ended.
    ~CQELComponentBase() override;
    CQELComponentBase(const CQELComponentBase&) = delete;
    CQELComponentBase& operator=(const CQELComponentBase&) = delete;

    // Detaches from the old module (OnModuleDetaching) and attaches to the new one
    // (OnModuleAttached), each only when there is one; nothing when unchanged.
    void SetModule(CQELModule* module);
    CQELModule* GetModule() const { return m_module; }

    // Version, parameters, root, configuration, events and worker; false when the
    // worker could not start (the component runs on without one).
    bool Start();
    void Stop();
    void BindAddressSpace() { AttachAddressSpace(); }
    void UnbindAddressSpace() { DetachAddressSpace(); }

    // Waits until the worker has taken any earlier request, then hands it this reason.
    void RequestShutdown(LPCSTR reason);
    // The same with a bounded wait: false, and nothing handed over, when the worker has
    // not taken the earlier request within the time.
    bool TryRequestShutdown(LPCSTR reason, DWORD timeout);
    // ShutdownRequest(reason) on every connection's IOPCShutdown sink; one that does not
    // answer, or fails, does not keep the others from being told.
    static void SendShutdownRequest(IEnumConnections* connections, LPCSTR reason);

    // The component clock: system time plus CurrentTimeAdjustment (signed, 100 ns).
    FILETIME GetCurrentTime() override;
    FILETIME GetStartTime() const;
    void GetVersion(WORD* major, WORD* minor, WORD* build) const;
    bool IsRunning() const { return m_running; }
    bool IsSuspended() const { return m_suspended; }
    void SetRunning(bool running);
    void SetSuspended(bool suspended);
    int GetConfigState() const { return m_configState; }
    // The OPC server state (OPCSERVERSTATE), kept by the OPC half; the nodes reach it
    // through their component link.
    virtual void SetServerState(DWORD state) = 0;
    const CString& GetServerName() const { return m_serverName; }

    // Operations, in slot order.
    virtual void OnConfigStateChanged(int oldState);
    virtual bool MatchesCLSID(REFCLSID clsid, CString text);
    virtual void CreateChannels();
    virtual void TerminateConfiguration();
    virtual void AttachRoot();
    virtual void InitializeConfiguration();
    // Configuration state 0, with its notice when it changed.
    virtual void DestroyChannels();
    virtual void Activate();
    virtual void CreateRoot();
    // The program file's path with the extension ".xml" when that file exists, else empty.
    virtual CString GetDefaultConfigurationFileName();
    virtual void Suspend();
    virtual void DeleteRoot();
    virtual void DetachRoot();
    virtual void Deactivate();
    virtual bool ReadConfigurationFile(CString path);
    virtual void LoadConfiguration();
    virtual void OnModuleAttached();
    virtual void OnModuleDetaching(CQELModule* newModule);
    virtual void UnloadConfiguration();
    virtual void AttachAddressSpace();
    virtual void DetachAddressSpace();
    virtual void OnRunningChanged(bool oldRunning);
    virtual void OnSuspendedChanged(bool oldSuspended);
    virtual void LoadParameters();
    virtual bool CheckReady();
    virtual void NotifyShutdown(CString reason);
    virtual void EnterSuspendedState();
    virtual void ClearRoot();

    // ConfigurationFileName completed by the default extension when it has none; the
    // empty text stays empty. A name whose parts do not fit the path limits raises
    // CInvalidArgException.
    CString MakeConfigurationPath() const;

protected:
    void SetServerName(LPCSTR name) { m_serverName = name != nullptr ? name : ""; }
    void SetVersion(WORD major, WORD minor, WORD build);
    // Stores the state and runs OnConfigStateChanged when it changed.
    void ChangeConfigState(int state);
    bool IsModuleService() const;
    CSynCriticalSection& GetStateLock() { return m_stateLock; }
    // Reset while a server is registered, set while none is.
    CSynEvent& GetNoServerEvent() { return m_noServerEvent; }
    // The worker's start; a seam for a start that fails.
    virtual bool StartWorker();
    bool IsWorkerActive() const { return m_worker.IsActive(); }

private:
    class CShutdownWorker : public CWorkerThread
    {
    public:
        explicit CShutdownWorker(CQELComponentBase& owner) : m_owner(owner) {}

    protected:
        void DoWork() override { m_owner.TakeShutdownRequest(); }

    private:
        CQELComponentBase& m_owner;
    };

    void ReadVersionResource();
    // One unit of the worker: waits for a request and notifies the servers of it.
    void TakeShutdownRequest();
    // Waits for the last server after telling the clients to go.
    void AskServersToGo();

    int m_configState = ConfigurationNotLoaded;
    WORD m_version[3] = {DefaultMajorVersion, DefaultMinorVersion, DefaultBuildNumber};
    CString m_serverName = "?";
    CString m_defaultConfigurationExtension = DefaultConfigurationExtension;
    CQELModule* m_module = nullptr;
    FILETIME m_startTime{};
    bool m_suspended = false;
    bool m_running = false;
    mutable CSynCriticalSection m_stateLock;
    CString m_shutdownReason;
    CSynEvent m_shutdownRequestEvent;
    CSynEvent m_requestTakenEvent;
    CSynEvent m_noServerEvent;
    CShutdownWorker m_worker{*this};
};
