// The process-level services of the module: the event-log writer (opened and closed
// once per run), module and service events with their fixed inserts, the version
// text, the guarded run of Perform and the one-time COM security set-up. The module
// class derives from it (virtually) and supplies the operations left open here.
#pragma once

#include "comhost/ModuleRootParameters.h"
#include "foundation/com/ComSupport.h"
#include "foundation/threads/ConcurrencyGuard.h"
#include "foundation/mixins/Registrable.h"
#include "foundation/mixins/Resetable.h"
#include "foundation/text/VersionInfo.h"
#include "platform/String.h"

#include <windows.h>

#include <memory>

class CAbstractRegistry;
class CEventLogWriter;
class CThreadErrorSink;

class CModuleRoot : public CModuleRootParameters,
                    public CComSupport,
                    public CConcurrencyGuard,
                    public virtual CResetable,
                    public virtual CRegistrable,
                    public virtual CObject
{
public:
    // Exit codes of a refused guarded run: ERROR_SERVICE_SPECIFIC_ERROR with the reason.
    static constexpr DWORD ServiceSpecificExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
    static constexpr DWORD LevelHeldExitCode = 1;
    static constexpr DWORD MutexFailedExitCode = 2;

    CModuleRoot();
    ~CModuleRoot() override;
    CModuleRoot(const CModuleRoot&) = delete;
    CModuleRoot& operator=(const CModuleRoot&) = delete;

    // Stops every thread of the process-wide worker-thread group, when there is one.
    virtual void WaitForWorkerThreads();
    // Module event 0x8000000E when aborting; closes the event log when a source is set.
    virtual void Finalize();
    // Opens the event log for the event-source name when it is set. (Named apart from
    // CComSupport::Initialize, which initialises COM.)
    virtual void InitializeRoot();
    virtual bool IsAborting() = 0;
    virtual void SetExitCode(DWORD win32ExitCode, DWORD serviceSpecificExitCode) = 0;
    // Makes the writer built from the source's settings current and routes dying worker
    // threads into it. A second open without a close, or no source name, raises
    // CInvalidArgException.
    virtual void OpenEventLog(LPCSTR sourceName);
    // Deletes the current writer (closing it) and restores the one before the open.
    virtual void CloseEventLog();
    virtual HINSTANCE GetModuleInstance() = 0;
    virtual HINSTANCE GetResourceInstance() = 0;
    virtual CString GetName() = 0;

    // CComSupport's settings, then "TrapHResult".
    void Load(CAbstractRegistry* store) override;
    // CComSupport's settings only.
    void Save(CAbstractRegistry* store) override;
    // CComSupport's settings only; the trap keeps its value.
    void Reset() override;

    // Category 1, %1 = process id, %2 = text (none when NULL).
    void ReportModuleEvent(DWORD eventId, WORD eventType, LPCSTR text = nullptr);
    // Category 2, %1 = GetName(), %2 = text (none when NULL).
    void ReportServiceEvent(DWORD eventId, WORD eventType, LPCSTR text = nullptr);
    // Service states 1..7 give the service events 0x4000000F..0x40000015 (success type);
    // another state asks for event id 0, which the writers refuse (CInvalidArgException).
    void ReportServiceState(DWORD serviceState);
    // Module event 0x8000000D (warning): %2 describes the HRESULT, its code line first.
    void ReportSecurityFailure(HRESULT hr);

    // The program file's version "%u.%02u.%u.%u"; stays empty without a version resource.
    void LoadVersionText();
    const CString& GetVersionText() const { return m_versionText; }

    // Sets COM call security once per process; a failure passes the HRESULT trap and
    // is returned (the caller reports it and goes on).
    HRESULT InitializeSecurityOnce();
    bool IsSecurityDone() const { return m_securityDone; }

    // Perform through the concurrency guard; a refusal is reported and sets the exit code.
    void RunGuarded();
    int GetConcurrencyLevel() const { return m_concurrencyLevel; }
    void SetConcurrencyLevel(int level) { m_concurrencyLevel = level; }

    // NULL or empty: no event log is opened.
    const CString& GetEventSourceName() const { return m_eventSourceName; }
    void SetEventSourceName(LPCSTR sourceName) { m_eventSourceName = sourceName != nullptr ? sourceName : ""; }

    // Forgets the writer that was current before OpenEventLog (start of a run).
    void ClearSavedEventLogWriter() { m_savedWriter = nullptr; }
    bool IsEventLogOpen() const { return m_savedWriter != nullptr; }

private:
    // The message module named by the value under the event-log source key, loaded as
    // data only (never run) and kept in library; the resource instance when none is
    // named, NULL when it cannot be loaded.
    HMODULE LoadMessageModule(CAbstractRegistry& sourceKey, LPCSTR valueName, std::shared_ptr<void>& library);
    void RestoreThreadErrorSink();

    int m_concurrencyLevel = 0;
    CVersionInfo m_versionInfo;
    CString m_versionText;
    CString m_eventSourceName;
    bool m_securityDone = false;
    CEventLogWriter* m_savedWriter = nullptr;
    // The sink installed by the open, NULL while none is.
    CThreadErrorSink* m_savedThreadErrorSink = nullptr;
    // The message modules of the open log; freed after its writer is gone.
    std::shared_ptr<void> m_categoryLibrary;
    std::shared_ptr<void> m_eventLibrary;
};
