// A leaf that counts its device reads and answers the count.
#pragma once

#include "idl/OpcDa.h"
#include "opcserver/runtime/QELLeaf.h"
#include "platform/ComVariant.h"
#include "tests/opcfixture/OpcFixtureTree.h"

#include <atomic>

class CFixtureCountingLeaf : public CQELLeaf
{
public:
    using CQELLeaf::CQELLeaf;
    void ReadDevice(CVTQ& vtq, HRESULT& result) override
    {
        vtq.Set(CComVariant(static_cast<LONG>(++m_reads)), OpcFixture::FixtureValueTime, OPC_QUALITY_GOOD);
        result = S_OK;
    }
    LONG GetReadCount() const { return m_reads.load(); }

private:
    std::atomic<LONG> m_reads{0};
};
