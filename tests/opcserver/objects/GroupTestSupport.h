// What the group, item and transaction tests share: a component whose configuration
// is a fixed tree of test leaves (a counting one, a slow one on its own channel, one
// per access right, type and quality case), a server that hands responses straight to
// their group on the channel's thread, and a fixture with one registered group.
#pragma once

#include "foundation/time/TickClock.h"
#include "idl/OpcError.h"
#include "opcserver/channels/QELScanningDeviceChannel.h"
#include "opcserver/objects/AbstractGroupServer.h"
#include "opcserver/objects/QELGroup.h"
#include "opcserver/objects/QELItem.h"
#include "opcserver/runtime/IOResponse.h"
#include "opcserver/runtime/ProcessHandleMaps.h"
#include "opcserver/runtime/QELBranch.h"
#include "opcserver/runtime/QELComponent.h"
#include "opcserver/runtime/QELLeaf.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"
#include "platform/ComTaskMemPtr.h"
#include "platform/ComVariant.h"
#include "tests/opcserver/runtime/ComponentTestSupport.h"
#include "tests/opcserver/runtime/IdleServer.h"
#include "tests/opcserver/runtime/StartedComponentFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

inline constexpr char SlowChannelName[] = "Slow";
inline constexpr LONG TreeValue = 42;

// Counts its device reads and answers the count.
class CCountingLeaf : public CQELLeaf
{
public:
    using CQELLeaf::CQELLeaf;
    void ReadDevice(CVTQ& vtq, HRESULT& result) override
    {
        vtq.Set(CComVariant(static_cast<LONG>(++m_reads)), FILETIME{1, 0}, 0xC0);
        result = S_OK;
    }
    std::atomic<LONG> m_reads{0};
};

// Answers a device read only while the gate is open, or after at most 2 s.
class CSlowLeaf : public CQELLeaf
{
public:
    explicit CSlowLeaf(LPCSTR name) : CQELLeaf(name)
    {
        m_gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        SetChannelName(SlowChannelName);
    }
    ~CSlowLeaf() override { CloseHandle(m_gate); }
    void ReadDevice(CVTQ& vtq, HRESULT& result) override
    {
        ++m_started;
        WaitForSingleObject(m_gate, 2000);
        CQELLeaf::ReadDevice(vtq, result);
    }
    void Open() { SetEvent(m_gate); }
    void Close() { ResetEvent(m_gate); }
    // The device reads begun so far.
    std::atomic<int> m_started{0};

private:
    HANDLE m_gate;
};

// The fixed tree: I4 (42, good), Counter, ReadOnly, WriteOnly, NotAddable, Quality18,
// Text (VT_BSTR), Flag (VT_BOOL), Analog (VT_R8, EU 0..100), UnknownChannel, Slow, and a
// branch Area with the leaf Area.Inner.
class CGroupTestComponent : public CQELComponent
{
public:
    CGroupTestComponent()
    {
        SetVendorName(TestVendor);
        SetServerName(TestServerName);
    }

    bool ReadConfigurationFile(CString) override
    {
        CQELBranchBase* root = GetRoot();
        m_i4 = AddLeaf(root, new CQELLeaf("I4"), VT_I4, CComVariant(TreeValue), 0xC0);
        m_counter = new CCountingLeaf("Counter");
        AddLeaf(root, m_counter, VT_I4, CComVariant(0L), 0xC0);
        AddLeaf(root, new CQELLeaf("ReadOnly"), VT_I4, CComVariant(1L), 0xC0)->SetAccessRights(OPC_READABLE);
        AddLeaf(root, new CQELLeaf("WriteOnly"), VT_I4, CComVariant(2L), 0xC0)->SetAccessRights(OPC_WRITEABLE);
        AddLeaf(root, new CQELLeaf("NotAddable"), VT_I4, CComVariant(3L), 0xC0)->SetAddable(false);
        AddLeaf(root, new CQELLeaf("Quality18"), VT_I4, CComVariant(18L), 0x18);
        AddLeaf(root, new CQELLeaf("Text"), VT_BSTR, CComVariant(L"abc"), 0xC0);
        AddLeaf(root, new CQELLeaf("Flag"), VT_BOOL, CComVariant(true), 0xC0);
        m_analog = AddLeaf(root, new CQELLeaf("Analog"), VT_R8, CComVariant(50.0), 0xC0);
        AddLeaf(root, new CQELLeaf("UnknownChannel"), VT_I4, CComVariant(4L), 0xC0)->SetChannelName("NoSuchChannel");
        m_slow = new CSlowLeaf("Slow");
        AddLeaf(root, m_slow, VT_I4, CComVariant(5L), 0xC0);
        CQELBranch* area = new CQELBranch("Area");
        root->AddBranch(area);
        AddLeaf(area, new CQELLeaf("Inner"), VT_I4, CComVariant(6L), 0xC0);
        return true;
    }
    void AddOwnChannel() override
    {
        CQELComponent::AddOwnChannel();
        AddChannel(new CQELScanningDeviceChannel(SlowChannelName));
    }

    CQELLeaf* m_i4 = nullptr;
    CCountingLeaf* m_counter = nullptr;
    CQELLeaf* m_analog = nullptr;
    CSlowLeaf* m_slow = nullptr;

private:
    static CQELLeaf* AddLeaf(CQELBranchBase* parent, CQELLeaf* leaf, VARTYPE type, const CComVariant& value,
                             WORD quality)
    {
        leaf->SetCanonicalDataType(type);
        parent->AddLeaf(leaf);
        leaf->UpdateCache(GetTickCount64Plus(), CVTQ(value, FILETIME{1, 0}, quality), S_OK);
        return leaf;
    }
};

// The server as the component and the groups see it: it hands each response to its
// group at once, on the channel's thread (the IO-completion thread's step).
class CDirectGroupServer : public CIdleServer, public CAbstractGroupServer
{
public:
    void PostResponse(const CIOResponse& response) override
    {
        CAbstractGroup* group = nullptr;
        if (!LockGroup(response.GetGroupHandle(), group))
            return;
        if (CQELGroup* target = dynamic_cast<CQELGroup*>(group))
            target->ProcessIOResponse(response);
        UnlockGroup(group);
    }
    bool RenameGroup(LPCSTR, LPCSTR newName) override
    {
        for (const std::string& taken : m_takenNames)
            if (taken == newName)
                return false;
        return true;
    }
    bool TryReferenceOPCServer(CComPtr<IOPCServer>&) override { return false; }
    void OnGroupUpdateDueChanged(CQELGroup* group) override { m_updateDues.push_back(group->GetUpdateDueTime()); }
    void OnGroupKeepAliveDueChanged(CQELGroup* group) override
    {
        m_keepAliveDues.push_back(group->GetKeepAliveDueTime());
    }
    void SetStatusLastUpdateTime(const FILETIME& time) override { m_lastUpdateTime = time; }

    std::vector<std::string> m_takenNames;
    // The due times the groups reported, in order.
    std::vector<LONGLONG> m_updateDues;
    std::vector<LONGLONG> m_keepAliveDues;
    FILETIME m_lastUpdateTime{};
};

// A started component with the server registered (channel threads run) and groups
// registered the way the server object registers them.
class GroupFixture : public StartedComponentFixture<CGroupTestComponent>
{
protected:
    void SetUp() override
    {
        StartedComponentFixture::SetUp();
        if (RunChannels())
            m_component->RegisterServer(&m_server);
        m_group = AddGroup();
    }
    void TearDown() override
    {
        for (CComObject<CQELGroup>* group : m_groups)
            RemoveGroup(group);
        m_groups.clear();
        if (RunChannels())
            m_component->UnregisterServer(&m_server);
        StartedComponentFixture::TearDown();
    }
    // Tests of steps that need no channel thread leave them idle.
    virtual bool RunChannels() const { return true; }

    CComObject<CQELGroup>* AddGroup(bool active = true, DWORD rate = 1000)
    {
        CComObject<CQELGroup>* group = nullptr;
        EXPECT_EQ(S_OK, CComObject<CQELGroup>::CreateInstance(&group));
        group->AddRef();
        group->SetServer(&m_server);
        group->SetComponent(m_component);
        group->SetServerHandle(GetGroupHandleMap().AddObject(group));
        group->SetNameUnchecked(("Group" + std::to_string(m_groups.size())).c_str());
        if (RunChannels())
            m_component->RegisterGroup(group);
        group->SetUpdateRate(rate);
        group->SetActive(active);
        m_groups.push_back(group);
        return group;
    }
    void RemoveGroup(CComObject<CQELGroup>* group)
    {
        GetGroupHandleMap().RemoveObject(group->GetServerHandle());
        group->Remove();
        if (RunChannels())
            m_component->UnregisterGroup(group);
        group->Release();
    }

    // Adds one item per ID (active unless told otherwise); the server handles.
    std::vector<OPCHANDLE> AddItems(CQELGroup* group, const std::vector<std::wstring>& ids, BOOL active = TRUE,
                                    VARTYPE type = VT_EMPTY)
    {
        std::vector<OPCITEMDEF> definitions(ids.size());
        for (size_t i = 0; i < ids.size(); ++i)
        {
            definitions[i] = OPCITEMDEF{};
            definitions[i].szItemID = const_cast<LPWSTR>(ids[i].c_str());
            definitions[i].bActive = active;
            definitions[i].hClient = static_cast<OPCHANDLE>(100 + i);
            definitions[i].vtRequestedDataType = type;
        }
        OPCITEMRESULT* results = nullptr;
        HRESULT* errors = nullptr;
        group->AddItems(static_cast<DWORD>(ids.size()), definitions.data(), &results, &errors);
        std::vector<OPCHANDLE> handles;
        for (size_t i = 0; i < ids.size(); ++i)
            handles.push_back(results != nullptr ? results[i].hServer : 0);
        CoTaskMemFree(results);
        CoTaskMemFree(errors);
        return handles;
    }
    OPCHANDLE AddItem(const std::wstring& id, BOOL active = TRUE, VARTYPE type = VT_EMPTY)
    {
        return AddItems(m_group, {id}, active, type)[0];
    }

    CDirectGroupServer m_server;
    CComObject<CQELGroup>* m_group = nullptr;
    std::vector<CComObject<CQELGroup>*> m_groups;
};
