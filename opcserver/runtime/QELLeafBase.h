// The node base of every leaf of the address space.
#pragma once

#include "opcserver/runtime/QELNodeBase.h"

class CQELLeafBase : public CQELNodeBase
{
public:
    explicit CQELLeafBase(LPCSTR name);
    ~CQELLeafBase() override;

    bool IsLeaf() override;
};
