// What the server object's tests share: a started component of the group tests' tree
// (or one derived from it) with a server object on it.
#pragma once

#include "opcserver/objects/QELServer.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"
#include "tests/opcserver/objects/GroupTestSupport.h"

#include <gtest/gtest.h>

template <class Component>
class ServerFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        m_component = new Component;
        m_module.AddComponent(m_component);
        m_component->SetModule(&m_module);
        m_component->Start();
        m_component->BindAddressSpace();
        m_server = NewServer();
    }
    void TearDown() override
    {
        if (!m_unloaded)
            m_component->m_slow->Open();
        m_server.Release();
        m_component->UnbindAddressSpace();
        m_component->Stop();
        m_component->SetModule(nullptr);
    }

    // A further server object on the component; raw, when given, receives its object.
    static CComPtr<IOPCServer> NewServer(CComObject<CQELServer>** raw = nullptr)
    {
        CComObject<CQELServer>* server = nullptr;
        EXPECT_EQ(S_OK, CComObject<CQELServer>::CreateInstance(&server));
        if (raw != nullptr)
            *raw = server;
        return CComPtr<IOPCServer>(static_cast<IOPCServer*>(server));
    }

    // The component's unload, which destroys every server object on it: the fixture's
    // own reference is dropped unreleased, as a test must do with its other servers.
    void Unload()
    {
        m_component->UnloadConfiguration();
        m_server.Detach();
        m_unloaded = true;
    }

    CScopedSettingsKey m_settings;
    CTestQELModule m_module;
    Component* m_component = nullptr; // owned by the module
    CComPtr<IOPCServer> m_server;
    bool m_unloaded = false;
};
