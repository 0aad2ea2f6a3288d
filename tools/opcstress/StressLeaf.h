// A leaf of the stress tree whose device read and write take a short, varying time
// (0 to MaxDeviceDelay ms), so that calls overlap with releases, removals and the
// unload instead of finishing at once.
#pragma once

#include "opcserver/runtime/QELLeaf.h"

#include <atomic>

class CStressLeaf : public CQELLeaf
{
public:
    static constexpr DWORD MaxDeviceDelay = 3;

    using CQELLeaf::CQELLeaf;
    void ReadDevice(CVTQ& vtq, HRESULT& result) override;
    void WriteDevice(CVTQ& vtq, BYTE writeFlags, HRESULT& result) override;

private:
    void Delay();

    std::atomic<unsigned> m_calls{0};
};
