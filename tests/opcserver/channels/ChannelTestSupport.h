// Fakes for the channel tests: groups and items that sit in the real process-wide
// handle maps, a component that routes responses through the real delivery and keeps
// the leaf totals, a leaf whose device read and write the test scripts, and a time
// source that steps on every read.
#pragma once

#include "foundation/time/TickClock.h"
#include "opcserver/base/VTQ.h"
#include "opcserver/runtime/AbstractGroup.h"
#include "opcserver/runtime/AbstractItem.h"
#include "opcserver/runtime/IORequest.h"
#include "opcserver/runtime/IOResponse.h"
#include "opcserver/runtime/ProcessHandleMaps.h"
#include "opcserver/runtime/QELLeaf.h"
#include "opcserver/runtime/QELSignal.h"
#include "opcserver/runtime/ResponseDelivery.h"
#include "opcserver/runtime/ScanRequest.h"
#include "platform/InvalidArgException.h"
#include "tests/foundation/threads/WorkerTestSupport.h"
#include "tests/opcserver/runtime/StubComponent.h"
#include "tests/support/FakeTimeSource.h"

#include <windows.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// The name of a table case for the test's name: its text with every character that is
// not a letter or digit made "_".
template <class Info>
std::string CaseName(const Info& info)
{
    std::string name = info.param.name;
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

// Each tick read returns the current tick and then moves it on by the step.
class CSteppingTimeSource : public CTimeSource
{
public:
    CSteppingTimeSource(DWORD start, DWORD step) : m_tick(start), m_step(step) {}
    DWORD ReadTickCount() override { return m_tick.fetch_add(m_step.load()); }
    FILETIME ReadSystemTime() override { return FILETIME{}; }

    std::atomic<DWORD> m_tick;
    std::atomic<DWORD> m_step;
};

// Installs a time source for one scope and restarts the process tick clock, so the
// 64-bit ticks follow the source from its first read on.
class CScopedTestClock
{
public:
    explicit CScopedTestClock(CTimeSource* source) : m_scope(source) { CTickClock::GetProcessClock().Restart(); }
    ~CScopedTestClock() { CTickClock::GetProcessClock().Restart(); }

private:
    CScopedTimeSource m_scope;
};

// The component as the channels see it: real response delivery, leaf totals kept per
// report, value providers by leaf.
class CChannelTestComponent : public CStubComponent
{
public:
    void DeliverResponse(const CIOResponse& response) override { DeliverResponseToGroup(this, response); }
    bool FindValueProvider(CQELLeaf* leaf, CQELSignal*& provider) override
    {
        const auto found = m_providers.find(leaf);
        if (found == m_providers.end())
            return false;
        provider = found->second;
        return true;
    }
    void OnChannelActiveCountChanged(CQELDeviceChannel*, int oldCount) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_activeReports.push_back(oldCount);
    }
    void OnChannelScannedCountChanged(CQELDeviceChannel*, int oldCount) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_scannedReports.push_back(oldCount);
    }
    std::vector<int> ActiveReports()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_activeReports;
    }
    std::vector<int> ScannedReports()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_scannedReports;
    }

    std::map<CQELLeaf*, CQELSignal*> m_providers;

private:
    std::mutex m_mutex;
    std::vector<int> m_activeReports;
    std::vector<int> m_scannedReports;
};

// A group in the real group-handle map from construction until Remove or destruction;
// it keeps the responses queued to it.
class CFakeGroup : public CAbstractGroup
{
public:
    explicit CFakeGroup(CAbstractComponent* component) : m_component(component)
    {
        m_handle = GetGroupHandleMap().AddObject(this);
    }
    ~CFakeGroup() override { Remove(); }

    void Remove()
    {
        if (m_registered.exchange(false))
            GetGroupHandleMap().RemoveObject(m_handle);
    }

    DWORD GetServerHandle() const override { return m_handle; }
    CAbstractComponent* GetGroupComponent() const override { return m_component; }
    void QueueResponse(const CIOResponse& response) override
    {
        EnsureArgument(response.GetGroupHandle() == m_handle);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_responses.push_back(response);
    }

    std::vector<CIOResponse> Responses()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_responses;
    }
    size_t ResponseCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_responses.size();
    }

private:
    CAbstractComponent* m_component;
    DWORD m_handle = 0;
    std::atomic<bool> m_registered{true};
    std::mutex m_mutex;
    std::vector<CIOResponse> m_responses;
};

// An item in the real item-handle map from construction until Remove or destruction.
class CFakeItem : public CAbstractItem
{
public:
    explicit CFakeItem(CAbstractGroup* group) : m_group(group) { m_handle = GetItemHandleMap().AddObject(this); }
    ~CFakeItem() override { Remove(); }

    void Remove()
    {
        if (m_registered.exchange(false))
            GetItemHandleMap().RemoveObject(m_handle);
    }

    DWORD GetHandle() const { return m_handle; }
    DWORD GetUpdatePeriod() const override { return ScanRateNone; }
    CAbstractGroup* GetGroup() const override { return m_group; }
    void CopyLastValue(CVTQ& vtq, HRESULT& result) override
    {
        if (m_failCopy)
            throw std::runtime_error("Item value unreadable.");
        vtq.Assign(m_lastValue);
        result = m_lastError;
    }

    CVTQ m_lastValue;
    HRESULT m_lastError = S_OK;
    bool m_failCopy = false;

private:
    CAbstractGroup* m_group;
    DWORD m_handle = 0;
    std::atomic<bool> m_registered{true};
};

// A leaf whose device read answers what the test sets (or throws), counting reads,
// post-read hooks and device writes.
class CScriptedLeaf : public CQELLeaf
{
public:
    explicit CScriptedLeaf(LPCSTR name = "Flow") : CQELLeaf(name) {}

    void ReadDevice(CVTQ& vtq, HRESULT& result) override
    {
        ++m_reads;
        if (m_readDelay != 0)
            Sleep(m_readDelay);
        if (m_failRead)
            throw std::runtime_error("Meter answer unreadable.");
        vtq.Assign(m_deviceValue);
        result = m_deviceResult;
    }
    void PostProcessRead(CVTQ&, HRESULT&) override { ++m_postReads; }
    void WriteDevice(CVTQ& vtq, BYTE writeFlags, HRESULT& result) override
    {
        ++m_writes;
        m_written.Assign(vtq);
        m_writtenFlags = writeFlags;
        result = m_writeResult;
    }
    CQELTag* CreateTag() override
    {
        if (m_failCreateTag)
            throw std::runtime_error("No schedule entry.");
        return CQELLeaf::CreateTag();
    }

    std::atomic<int> m_reads{0};
    std::atomic<int> m_postReads{0};
    std::atomic<int> m_writes{0};
    DWORD m_readDelay = 0;
    bool m_failRead = false;
    bool m_failCreateTag = false;
    CVTQ m_deviceValue;
    HRESULT m_deviceResult = S_OK;
    CVTQ m_written;
    BYTE m_writtenFlags = 0;
    HRESULT m_writeResult = S_OK;
};

// A good value of 4-byte integer type.
inline CVTQ GoodValue(LONG value, WORD quality = 0xC0)
{
    VARIANT variant;
    VariantInit(&variant);
    variant.vt = VT_I4;
    variant.lVal = value;
    return CVTQ(variant, FILETIME{0x1000, 0x01DA0000}, quality);
}

inline CIORequest ReadRequest(CFakeGroup& group, DWORD itemHandle, CQELLeaf* leaf, DWORD index = 0)
{
    VARIANT empty;
    VariantInit(&empty);
    return CIORequest(0x500 + index, index, group.GetServerHandle(), itemHandle, false, leaf, empty, FILETIME{}, 0, 0);
}

inline CIORequest WriteRequest(CFakeGroup& group, DWORD itemHandle, CQELLeaf* leaf, const VARIANT& value,
                               BYTE flags = WriteFlagValueGiven)
{
    return CIORequest(0x900, 0, group.GetServerHandle(), itemHandle, true, leaf, value, FILETIME{}, 0, flags);
}
