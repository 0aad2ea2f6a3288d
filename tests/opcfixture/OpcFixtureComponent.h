// The component of the test server: its configuration is the fixed tree described in
// OpcFixtureTree.h, whatever file it is given, and it runs the channel "Slow" besides
// its own.
#pragma once

#include "opcserver/runtime/QELComponent.h"

class CFixtureCountingLeaf;
class CFixtureSlowLeaf;

class COpcFixtureComponent : public CQELComponent
{
public:
    COpcFixtureComponent();

    bool ReadConfigurationFile(CString path) override;
    void AddOwnChannel() override;

    // Valid while the configuration is loaded (in-process tests).
    CFixtureCountingLeaf* GetCounter() const { return m_counter; }
    CFixtureSlowLeaf* GetSlow() const { return m_slow; }

private:
    CFixtureCountingLeaf* m_counter = nullptr;
    CFixtureSlowLeaf* m_slow = nullptr;
};
