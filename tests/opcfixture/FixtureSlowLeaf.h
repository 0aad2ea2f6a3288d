// A leaf on the slow channel: a device read answers when the gate opens, or after the
// slow read time.
#pragma once

#include "foundation/sync/SynEvent.h"
#include "platform/InvalidArgException.h"
#include "opcserver/runtime/QELLeaf.h"
#include "tests/opcfixture/OpcFixtureTree.h"

class CFixtureSlowLeaf : public CQELLeaf
{
public:
    explicit CFixtureSlowLeaf(LPCSTR name) : CQELLeaf(name)
    {
        SetChannelName(OpcFixture::SlowChannelName);
        EnsureArgument(m_gate.Create(TRUE, FALSE));
    }
    void ReadDevice(CVTQ& vtq, HRESULT& result) override
    {
        m_gate.Wait(OpcFixture::SlowReadMilliseconds);
        CQELLeaf::ReadDevice(vtq, result);
    }
    // Lets every waiting and later read answer at once (in-process tests).
    void Open() { m_gate.Set(); }

private:
    CSynEvent m_gate;
};
