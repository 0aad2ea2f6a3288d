// A boolean leaf that turns a written TRUE into an action: it always reads FALSE, good,
// stamped with the component clock, and its cache is never touched. The execute and
// reset leaves differ only in the action.
#pragma once

#include "opcserver/base/OPCUtilsBase.h"
#include "opcserver/runtime/QELLeaf.h"

// The quality an action leaf's idle FALSE is read with.
inline constexpr WORD IdleReadQuality = QualityGood;

class CQELActionLeaf : public CQELLeaf
{
public:
    explicit CQELActionLeaf(LPCSTR name);

    void ReadDevice(CVTQ& vtq, HRESULT& result) override;
    // Requires the value-given flag. The value converted to VT_BOOL: TRUE runs the
    // action once, FALSE nothing (both S_OK); a value that does not convert gives the
    // conversion's result and runs nothing.
    void WriteDevice(CVTQ& vtq, BYTE writeFlags, HRESULT& result) override;

protected:
    virtual void RunAction() = 0;
};
