// A fixture with a component of the given type in a test module, started and its
// address space bound for each test, under a settings key that is removed again.
#pragma once

#include "tests/opcserver/runtime/ComponentTestSupport.h"

#include <gtest/gtest.h>

template <class Component>
class StartedComponentFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        m_component = new Component;
        m_module.AddComponent(m_component);
        m_component->SetModule(&m_module);
        m_component->Start();
        m_component->BindAddressSpace();
    }
    void TearDown() override
    {
        m_component->UnbindAddressSpace();
        m_component->Stop();
    }

    CScopedSettingsKey m_settings;
    CTestQELModule m_module;
    Component* m_component = nullptr; // owned by the module
};
