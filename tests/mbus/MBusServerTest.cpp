// The server object in process: it registers with the component for its lifetime,
// reports the component's status, answers the runtime error texts, and gives the
// component a snapshot of its shutdown sinks.
#include "mbus/MBusServer.h"

#include "mbus/MBusComponent.h"
#include "mbus/config/MBusRootDefaults.h"
#include "opcserver/runtime/QELModule.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"
#include "platform/ComTaskMemPtr.h"
#include "tests/opcserver/runtime/ComponentTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Keeps one component started and bound for each test under a settings key with no configuration
// file name, so the component reports no configuration.
class MBusServer : public testing::Test
{
protected:
    void SetUp() override
    {
        m_component = new CMBusComponent(m_rootDefaults);
        // A key of its own: the end-to-end tests use the product's key meanwhile.
        m_component->SetVendorName(TestVendorName);
        m_module.AddComponent(m_component);
        m_component->SetModule(&m_module);
        m_component->Start();
        m_component->BindAddressSpace();
    }
    void TearDown() override
    {
        m_component->UnbindAddressSpace();
        m_component->Stop();
        m_component->SetModule(nullptr);
    }

    CComObject<CMBusServer>* NewServer()
    {
        CComObject<CMBusServer>* server = nullptr;
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
        // value; on failure the caller gets null.
        EXPECT_HRESULT_SUCCEEDED(CComObject<CMBusServer>::CreateInstance(&server));
        return server;
    }

    static constexpr char TestVendorName[] = "MBusTestVendor";
    CScopedSettingsKey m_settings{TestVendorName, MBusServerName};
    CMBusRootDefaults m_rootDefaults;
    CTestQELModule m_module;
    CMBusComponent* m_component = nullptr; // owned by the module
};

TEST_F(MBusServer, ReportsTheComponentsStatusWhileRegistered)
{
    CComObject<CMBusServer>* raw = NewServer();
    // CreateInstance yields an object with no references; the CComPtr takes the first one, and by
    // then the server is registered with the component.
    CComPtr<IOPCServer> server(static_cast<IOPCServer*>(raw));
    EXPECT_EQ(1, m_component->GetServerCount());

    OPCSERVERSTATUS* status = nullptr;
    ASSERT_EQ(S_OK, server->GetStatus(&status));
    // The structure and its vendor string are separate task-memory blocks the caller must free,
    // hence two owners.
    CComTaskMemPtr<OPCSERVERSTATUS> owner(status);
    CComTaskMemPtr<WCHAR> vendor(status->szVendorInfo);
    EXPECT_EQ(OPC_STATUS_NOCONFIG, status->dwServerState) << "no configuration file here";
    EXPECT_EQ(0u, status->ftStartTime.dwLowDateTime | status->ftStartTime.dwHighDateTime);
    EXPECT_STREQ(L"MBusTestVendor", vendor.Get());
    // 0xFFFFFFFF is the bandwidth value the server reports in its status.
    EXPECT_EQ(0xFFFFFFFFu, status->dwBandWidth);
    WORD version[3] = {};
    m_component->GetVersion(&version[0], &version[1], &version[2]);
    EXPECT_EQ(version[0], status->wMajorVersion);
    EXPECT_EQ(version[2], status->wBuildNumber);
    EXPECT_EQ(E_INVALIDARG, server->GetStatus(nullptr));

    LPWSTR text = nullptr;
    // Each of these error codes is answered with a fixed text, checked word for word.
    ASSERT_EQ(S_OK, server->GetErrorString(static_cast<HRESULT>(0xC0048003), LOCALE_SYSTEM_DEFAULT, &text));
    CComTaskMemPtr<WCHAR> textOwner(text);
    EXPECT_STREQ(L"QELCore: The server is suspended.", text);
    LPWSTR other = nullptr;
    EXPECT_EQ(S_OK, server->GetErrorString(static_cast<HRESULT>(0xC0048001), 0x409, &other)) << "any locale";
    CComTaskMemPtr<WCHAR> otherOwner(other);
    EXPECT_STREQ(L"QELCore: The transaction timed out.", other);

    CComPtr<IEnumConnections> connections;
    // The component gets an enumerator over the shutdown sinks as they stand at the call.
    EXPECT_EQ(S_OK, raw->GetShutdownConnections(&connections));
    // With no call in progress, a zero wait returns true at once.
    EXPECT_TRUE(raw->WaitForCallsToEnd(0));
    server.Release();
    EXPECT_EQ(0, m_component->GetServerCount()) << "the final release unregisters";
}

TEST_F(MBusServer, DestroyRunsTheFinalReleaseWhateverTheReferences)
{
    CComObject<CMBusServer>* raw = NewServer();
    raw->AddRef();
    raw->AddRef();
    EXPECT_EQ(1, m_component->GetServerCount());
    // Two extra references would keep the object alive under a plain Release; Destroy still runs
    // the final release, which unregisters the server.
    raw->Destroy();
    EXPECT_EQ(0, m_component->GetServerCount());
}
} // namespace
