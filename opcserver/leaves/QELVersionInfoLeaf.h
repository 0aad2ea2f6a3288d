// A text leaf that serves information written to it: it refuses device reads, and a
// write is stored in its cache as for any leaf.
#pragma once

#include "opcserver/runtime/QELLeaf.h"

class CQELVersionInfoLeaf : public CQELLeaf
{
public:
    // Unnamed until it is given a name.
    CQELVersionInfoLeaf();

    // Not supported: raises CInvalidArgException.
    void ReadDevice(CVTQ& vtq, HRESULT& result) override;
};
