// The runtime module: the order in which it attaches, starts, binds, unbinds, stops and
// detaches its components, the one-module rule, GetComponent, and NodeCollectionType
// read from the component's settings key.
#include "opcserver/runtime/QELModule.h"

#include "opcserver/runtime/NodeCollectionType.h"
#include "platform/InvalidArgException.h"
#include "tests/opcserver/runtime/ComponentTestSupport.h"
#include "tests/opcserver/runtime/RecordingComponent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Hooks = std::vector<std::string>;

// Adds one to the caller's counter when destroyed, so the test can see when the module deletes its
// components and how many; the counter must outlive the component.
class CCountedComponent : public CRecordingComponent
{
public:
    explicit CCountedComponent(int* deleted) : m_deleted(deleted) {}
    ~CCountedComponent() override { ++*m_deleted; }

private:
    int* m_deleted;
};

// Records which module the process has while it is deleted.
class CWatchingComponent : public CRecordingComponent
{
public:
    explicit CWatchingComponent(const void** seen) : m_seen(seen) {}
    ~CWatchingComponent() override { *m_seen = CQELModule::GetInstance(); }

private:
    const void** m_seen;
};

// OnStart runs each component's whole start sequence, up to config state 2, before the next
// component begins, and binds address spaces only after every component has started; OnStop
// unbinds every address space before any component stops.
TEST(QELModule, HooksRunOverEveryComponentInListOrder)
{
    CScopedSettingsKey settings;
    Hooks log;
    int deleted = 0;
    {
        CTestQELModule module;
        for (const char* label : {"A:", "B:"})
        {
            auto* component = new CCountedComponent(&deleted);
            component->m_label = label;
            // Record appends label plus hook to this shared log, so the hooks of both components
            // land in one log in call order.
            component->m_sharedLog = &log;
            module.AddComponent(component);
        }
        module.OnInit();
        EXPECT_EQ((Hooks{"A:OnModuleAttached", "B:OnModuleAttached"}), log);
        log.clear();
        module.OnStart();
        // The last entry comes from OnConfigStateChanged: old state 0, and new state 2 read from
        // GetConfigState.
        const Hooks start = {"CreateRoot", "InitializeConfiguration", "ReadConfigurationFile", "AttachRoot",
                             "CreateChannels", "ConfigState 0->2"};
        Hooks expected;
        for (const char* label : {"A:", "B:"})
            for (const std::string& hook : start)
                expected.push_back(label + hook);
        expected.push_back("A:AttachAddressSpace");
        expected.push_back("B:AttachAddressSpace");
        EXPECT_EQ(expected, log);
        log.clear();
        module.OnStop();
        EXPECT_EQ("A:DetachAddressSpace", log.at(0));
        EXPECT_EQ("B:DetachAddressSpace", log.at(1));
        EXPECT_EQ("A:DetachRoot", log.at(2)) << "every address space is unbound before the first stop";
        EXPECT_EQ("B:DeleteRoot", log.back());
        log.clear();
        module.OnTerm();
        EXPECT_EQ((Hooks{"A:OnModuleDetaching", "B:OnModuleDetaching"}), log);
        // OnTerm only tells the components that the module is detaching; they are deleted later,
        // by the module's destructor.
        EXPECT_EQ(0, deleted);
    }
    EXPECT_EQ(2, deleted) << "the module deletes its components";
}

TEST(QELModule, OneModuleAndOneComponent)
{
    CTestQELModule module;
    EXPECT_EQ(&module, CQELModule::GetInstance());
    // A second module in the same process throws from its constructor and leaves the first as the
    // instance.
    EXPECT_THROW(CTestQELModule second, CInvalidArgException);
    EXPECT_EQ(&module, CQELModule::GetInstance()) << "the first stays";
    // GetComponent throws unless exactly one component is listed.
    EXPECT_THROW(module.GetComponent(), CInvalidArgException) << "none";
    auto* first = new CRecordingComponent;
    module.AddComponent(first);
    EXPECT_EQ(first, module.GetComponent());
    auto* second = new CRecordingComponent;
    module.AddComponent(second);
    EXPECT_THROW(module.GetComponent(), CInvalidArgException) << "two";
    module.RemoveComponent(second);
    // Removing a component that is no longer listed throws, and so does adding null.
    EXPECT_THROW(module.RemoveComponent(second), CInvalidArgException);
    EXPECT_THROW(module.AddComponent(nullptr), CInvalidArgException);
}

TEST(QELModule, TheModuleIsClearedBeforeItsComponentsGo)
{
    // Starts at its own address, which is not null, so a null afterwards can only have come from
    // the watching destructor.
    const void* seen = &seen;
    {
        CTestQELModule module;
        module.AddComponent(new CWatchingComponent(&seen));
    }
    EXPECT_EQ(nullptr, seen);
    EXPECT_EQ(nullptr, CQELModule::GetInstance());
}

TEST(QELModule, NodeCollectionTypeComesFromTheComponentKey)
{
    CScopedSettingsKey settings;
    // The collection type is process-wide, so it is saved here and restored at the end.
    const int before = GetNodeCollectionType();
    CTestQELModule module;
    module.AddComponent(new CRecordingComponent);
    // Written before OnInit so that OnInit reads it from the component's key.
    ASSERT_TRUE(settings.Key().WriteDWORD(NodeCollectionTypeValueName, NodeCollectionList));
    module.OnInit();
    EXPECT_EQ(NodeCollectionList, GetNodeCollectionType());
    settings.Key().DeleteValue(NodeCollectionTypeValueName);
    // Load with the value deleted leaves the type that OnInit set.
    module.Load(&settings.Key());
    EXPECT_EQ(NodeCollectionList, GetNodeCollectionType()) << "a missing value keeps the type";
    module.OnTerm();
    SetNodeCollectionType(before);
}
} // namespace
