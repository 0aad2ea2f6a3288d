// What the server object's tests share: a started component of the group tests' tree
// (or one derived from it) with a server object on it.
#pragma once

#include "opcserver/objects/QELServer.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"
#include "tests/opcserver/objects/GroupTestSupport.h"
#include "tests/opcserver/runtime/StartedComponentFixture.h"

#include <gtest/gtest.h>

template <class Component>
class ServerFixture : public StartedComponentFixture<Component>
{
protected:
    using Started = StartedComponentFixture<Component>;
    using Started::m_component;

    void SetUp() override
    {
        Started::SetUp();
        m_server = NewServer();
    }
    void TearDown() override
    {
        if (!m_unloaded)
            m_component->m_slow->Open();
        m_server.Release();
        Started::TearDown();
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

    CComPtr<IOPCServer> m_server;
    bool m_unloaded = false;
};
