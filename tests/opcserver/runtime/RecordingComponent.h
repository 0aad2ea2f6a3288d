// A lifecycle-only component that records its hooks, the paths its reader is given and
// the shutdown reasons it is told, and stands in for registered servers through the
// no-server event.
#pragma once

#include "opcserver/runtime/QELComponentBase.h"
#include "tests/opcserver/runtime/StubComponent.h"
#include "tests/opcserver/runtime/ComponentTestSupport.h"

#include <mutex>
#include <string>
#include <vector>

// Each lifecycle hook only appends its name to the hook log, except DestroyChannels and the module
// attach and detach hooks, which also run the base code. The mutex guards the hook log, the reason
// log and the list of notify threads.
class CRecordingComponent : public CStubComponent
{
public:
    CRecordingComponent()
    {
        SetVendorName(TestVendor);
        SetServerName(TestServerName);
    }

    // Uses the base class clock instead of the stub's zero time.
    FILETIME GetCurrentTime() override { return CQELComponentBase::GetCurrentTime(); }

    // Records each path it is given, in order, and returns m_readResult so a test can make reading
    // fail.
    bool ReadConfigurationFile(CString path) override
    {
        m_paths.push_back(std::string(path));
        Record("ReadConfigurationFile");
        return m_readResult;
    }
    // Records the reason and the calling thread; when m_serversLeaveOnNotify is set, it also sets
    // the no-server event, as if every registered server left when asked.
    void NotifyShutdown(CString reason) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_reasons.push_back(std::string(reason));
            m_notifyThreads.push_back(GetCurrentThreadId());
        }
        if (m_serversLeaveOnNotify)
            GetNoServerEvent().Set();
    }
    // When m_workerCanStart is false, the base StartWorker is not called at all.
    bool StartWorker() override { return m_workerCanStart && CQELComponentBase::StartWorker(); }

    // A server registers: Stop must ask it to go.
    void AddServer() { GetNoServerEvent().Reset(); }

    void InitializeConfiguration() override { Record("InitializeConfiguration"); }
    void AttachRoot() override { Record("AttachRoot"); }
    void CreateChannels() override { Record("CreateChannels"); }
    void Activate() override { Record("Activate"); }
    void Deactivate() override { Record("Deactivate"); }
    void DetachRoot() override { Record("DetachRoot"); }
    void DestroyChannels() override
    {
        Record("DestroyChannels");
        CQELComponentBase::DestroyChannels();
    }
    void ClearRoot() override { Record("ClearRoot"); }
    void TerminateConfiguration() override { Record("TerminateConfiguration"); }
    void CreateRoot() override { Record("CreateRoot"); }
    void DeleteRoot() override { Record("DeleteRoot"); }
    // Receives the old state and reads the new one, which gives entries such as ConfigState 0->2.
    void OnConfigStateChanged(int oldState) override
    {
        Record("ConfigState " + std::to_string(oldState) + "->" + std::to_string(GetConfigState()));
    }
    void OnModuleAttached() override
    {
        Record("OnModuleAttached");
        CQELComponentBase::OnModuleAttached();
    }
    void OnModuleDetaching(CQELModule* newModule) override
    {
        Record("OnModuleDetaching");
        CQELComponentBase::OnModuleDetaching(newModule);
    }
    void AttachAddressSpace() override { Record("AttachAddressSpace"); }
    void DetachAddressSpace() override { Record("DetachAddressSpace"); }

    // Returns a copy taken under the lock.
    std::vector<std::string> Hooks()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_hooks;
    }
    std::vector<std::string> Reasons()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reasons;
    }
    void ClearHooks()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hooks.clear();
    }

    using CQELComponentBase::IsWorkerActive;
    using CQELComponentBase::SetVersion;

    std::vector<std::string> m_paths;
    std::vector<DWORD> m_notifyThreads;
    // With these defaults, this component refuses neither the configuration read nor the worker
    // start.
    bool m_readResult = true;
    bool m_workerCanStart = true;
    bool m_serversLeaveOnNotify = false;
    // Shared with the module test: where the component records into.
    std::vector<std::string>* m_sharedLog = nullptr;

protected:
    // Writes to its own log and, prefixed with m_label, to the shared log, both under this
    // component's lock.
    void Record(const std::string& hook)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hooks.push_back(hook);
        if (m_sharedLog != nullptr)
            m_sharedLog->push_back(m_label + hook);
    }

public:
    std::string m_label;

private:
    std::mutex m_mutex;
    std::vector<std::string> m_hooks;
    std::vector<std::string> m_reasons;
};
