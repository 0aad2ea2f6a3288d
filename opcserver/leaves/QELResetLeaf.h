// A leaf that resets its target to its defaults when TRUE is written to it.
#pragma once

#include "foundation/mixins/Resetable.h"
#include "opcserver/leaves/QELActionLeaf.h"

class CQELResetLeaf : public CQELActionLeaf
{
public:
    // The target is not owned and must outlive the leaf.
    CQELResetLeaf(LPCSTR name, CResetable* target);

protected:
    void RunAction() override;

private:
    CResetable* m_target;
};
