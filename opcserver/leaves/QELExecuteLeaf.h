// A leaf that performs its target when TRUE is written to it.
#pragma once

#include "foundation/mixins/Performable.h"
#include "opcserver/leaves/QELActionLeaf.h"

class CQELExecuteLeaf : public CQELActionLeaf
{
public:
    // The target is not owned and must outlive the leaf.
    CQELExecuteLeaf(LPCSTR name, CPerformable* target);

protected:
    void RunAction() override;

private:
    CPerformable* m_target;
};
