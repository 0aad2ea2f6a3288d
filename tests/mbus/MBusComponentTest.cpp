// The M-Bus component in process: its names fix the settings key; a load reads the
// configuration file into branches, leaves and one OPC channel per channel branch with
// communication started; a failed read leaves the state failed with the trace as the
// report; the unload stops communication and deletes the channels.
#include "mbus/MBusComponent.h"

#include "idl/OpcDa.h"
#include "mbus/channels/MBusChannel.h"
#include "mbus/comm/MBusLocks.h"
#include "mbus/config/DeviceTextFolder.h"
#include "mbus/config/MBusRootDefaults.h"
#include "mbus/nodes/MBusChannelBranch.h"
#include "mbus/nodes/MBusTagLeaf.h"
#include "mbus/trace/TraceLogSettings.h"
#include "tests/mbus/MBusTestSupport.h"
#include "tests/opcserver/runtime/ComponentTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Two loopback channels whose links open only on demand, so the load reaches no meter.
std::string FixtureConfiguration()
{
    // Each ConfigLine call gives a fixed field count and fills only the listed columns; DEVICE and
    // TAG rows name their channel in column 1, which is how leaves such as Tcp1.Meter1.Energy end
    // up below the Tcp1 channel branch.
    return ConfigLine(19, {{0, "[ROOT]"}, {17, "1"}}) + "\n" +
           ConfigLine(35, {{0, "[CHANNEL]"}, {1, "Tcp1"}, {19, "0"}, {20, "127.0.0.1"}, {21, "1"}}) + "\n" +
           ConfigLine(35, {{0, "[CHANNEL]"}, {1, "Udp1"}, {19, "2"}, {20, "127.0.0.1"}, {21, "1"}}) + "\n" +
           ConfigLine(25, {{0, "[DEVICE]"}, {1, "Tcp1"}, {3, "Meter1"}, {19, "1"}}) + "\n" +
           ConfigLine(25, {{0, "[DEVICE]"}, {1, "Udp1"}, {3, "Meter2"}, {19, "2"}}) + "\n" +
           ConfigLine(23, {{0, "[TAG]"}, {1, "Tcp1"}, {3, "Meter1"}, {4, "Energy"}, {19, "1"}, {20, "1"}, {21, "5"}, {22, "1"}}) +
           "\n" +
           ConfigLine(23, {{0, "[TAG]"}, {1, "Udp1"}, {3, "Meter2"}, {4, "Volume"}, {19, "2"}, {20, "1"}, {21, "5"}, {22, "1"}}) +
           "\n";
}

// Builds a component registered with a test module under its own settings key and trace folder;
// tests call Start and Stop, and TearDown stops whatever is still started.
class MBusComponent : public testing::Test
{
protected:
    void SetUp() override
    {
        m_component = new CMBusComponent(m_rootDefaults);
        // A key of its own: the end-to-end tests use the product's key meanwhile.
        m_component->SetVendorName(TestVendorName);
        // The links run both ways: the module lists the component and the component points back at
        // the module; TearDown undoes only the back link.
        m_module.AddComponent(m_component);
        m_component->SetModule(&m_module);
        // The trace folder is written into the component's settings key, so its log lands where
        // m_trace.Text reads it back.
        m_settings.Key().WriteString(TraceFilePathValue, m_trace.Folder().Path().c_str());
        m_settings.Key().WriteDWORD(TraceFileLevelValue, 0);
    }
    void TearDown() override
    {
        if (m_started)
            Stop();
        m_component->SetModule(nullptr);
    }
    void Start(const std::string& configuration)
    {
        // The configuration file name must be in the key before Start reads it; tests also pass
        // missing files and folders here.
        m_settings.Key().WriteString(ConfigurationFileNameValueName, configuration.c_str());
        m_component->Start();
        // Binding follows Start, and Stop unbinds before stopping; m_started lets TearDown clean
        // up after a test that failed midway.
        m_component->BindAddressSpace();
        m_started = true;
    }
    void Stop()
    {
        m_component->UnbindAddressSpace();
        m_component->Stop();
        m_started = false;
    }
    CQELLeafBase* Leaf(LPCSTR id)
    {
        CQELLeafBase* leaf = nullptr;
        // Turns a failed lookup into null so tests can compare with nullptr.
        return SUCCEEDED(m_component->LookupLeaf(id, LOCALE_SYSTEM_DEFAULT, leaf)) ? leaf : nullptr;
    }

    static constexpr char TestVendorName[] = "MBusTestVendor";
    // Declared first, so the key is created before and removed after every other member.
    CScopedSettingsKey m_settings{TestVendorName, MBusServerName};
    CTraceCapture m_trace{-1};
    CMBusRootDefaults m_rootDefaults;
    CTestQELModule m_module;
    CMBusComponent* m_component = nullptr; // owned by the module
    bool m_started = false;
};

TEST_F(MBusComponent, NamesAndVersionBeforeAnyStart)
{
    CMBusRootDefaults rootDefaults;
    // A fresh, never-started component already answers its built-in vendor and server names and
    // version 2.0.0; SetVendorName is not called on this one.
    CMBusComponent component(rootDefaults);
    EXPECT_STREQ("Zantrel", component.GetVendorName());
    EXPECT_STREQ("Vexmor Server", component.GetServerName());
    WORD version[3] = {};
    component.GetVersion(&version[0], &version[1], &version[2]);
    EXPECT_EQ(2, version[0]);
    EXPECT_EQ(0, version[1]);
    EXPECT_EQ(0, version[2]);
}

TEST_F(MBusComponent, LoadBuildsTheNodesAndOneChannelPerChannelBranch)
{
    const std::string path = m_trace.Folder().File("plant.csv");
    WriteWholeFile(path, FixtureConfiguration());
    Start(path);
    // A clean load sets the configuration state to loaded and the server state to running.
    EXPECT_EQ(ConfigurationLoaded, m_component->GetConfigState());
    EXPECT_EQ(static_cast<DWORD>(OPC_STATUS_RUNNING), m_component->GetServerState());
    EXPECT_EQ(1, m_rootDefaults.connectOnDemand) << "the [ROOT] row wrote the module's defaults";
    EXPECT_EQ(GetDeviceTextFolder(), "\\");

    // The ids run channel.device.tag; the status and statistics leaves come from the load itself,
    // not from TAG rows.
    for (const char* id : {"Tcp1.Meter1.Energy", "Udp1.Meter2.Volume", "Tcp1.Channel_Status",
                           "Udp1.Meter2.Statistics_Retries"})
        EXPECT_NE(nullptr, Leaf(id)) << id;
    EXPECT_EQ(3, m_component->GetChannelCount()) << "the own channel and one per channel branch";
    for (const char* name : {"Tcp1", "Udp1"})
    {
        SCOPED_TRACE(name);
        CAbstractDeviceChannel* found = nullptr;
        // Each channel must be found by name, be an M-Bus channel and point at the same branch the
        // address space holds under that name.
        ASSERT_TRUE(m_component->LookupChannel(name, found));
        auto* channel = dynamic_cast<CMBusChannel*>(found);
        ASSERT_NE(nullptr, channel);
        EXPECT_EQ(channel->GetName(), name);
        CQELBranchBase* branch = nullptr;
        ASSERT_EQ(S_OK, m_component->LookupBranch(name, LOCALE_SYSTEM_DEFAULT, branch));
        EXPECT_EQ(static_cast<CQELBranchBase*>(channel->GetChannelBranch()), branch);
    }
    EXPECT_NE(nullptr, GetTraceFileLock()) << "communication runs";

    Stop();
    // Stop removes every channel, including the component's own.
    EXPECT_EQ(0, m_component->GetChannelCount());
    EXPECT_EQ(nullptr, GetTraceFileLock()) << "communication stopped";
    const std::string text = m_trace.Text();
    // The trace must show the read path and the shutdown, and no configuration error.
    EXPECT_NE(std::string::npos, text.find(" - Reading configuration from " + path));
    EXPECT_EQ(std::string::npos, text.find("Configuration file error"));
    EXPECT_NE(std::string::npos, text.find("Shutting down server"));
}

TEST_F(MBusComponent, FailedReadsLeaveTheStateFailed)
{
    const std::string missing = m_trace.Folder().File("missing.csv");
    const std::string folder = m_trace.Folder().File("folder.csv");
    // A folder with a file's name: opening it fails and gives the same not-found message as a
    // missing file.
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string shortDevice = m_trace.Folder().File("short device.csv");
    // The DEVICE row has only seven fields, far fewer than the 25 of the fixture's DEVICE rows, so
    // the read fails after the CHANNEL row has been taken.
    WriteWholeFile(shortDevice, ConfigLine(35, {{0, "[CHANNEL]"}, {1, "Tcp1"}, {17, "1"}, {19, "0"}, {20, "127.0.0.1"},
                                                {21, "1"}}) +
                                    "\n[DEVICE],Tcp1,,Meter1,,,\n");
    struct Case
    {
        std::string path;
        std::string error;
        // Channels left after the failure: 1 is the component's own channel, 2 adds the Tcp1
        // channel read before the bad row.
        INT_PTR channels;
    };
    const Case cases[] = {
        {missing, "file " + missing + " not found", 1},
        {folder, "file " + folder + " not found", 1},
        {shortDevice, "too few device fields", 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        // The same component is started and stopped once per case, so each case also begins from
        // the state the previous Stop left.
        Start(c.path);
        EXPECT_EQ(ConfigurationFailed, m_component->GetConfigState());
        EXPECT_EQ(static_cast<DWORD>(OPC_STATUS_NOCONFIG), m_component->GetServerState());
        EXPECT_EQ(c.channels, m_component->GetChannelCount()) << "the rows before the error keep their nodes";
        Stop();
        EXPECT_NE(std::string::npos, m_trace.Text().find(" - Configuration file error (" + c.error + ")"));
        EXPECT_EQ(GetDeviceTextFolder(), "\\") << "set whatever the read gave";
    }
}
} // namespace
