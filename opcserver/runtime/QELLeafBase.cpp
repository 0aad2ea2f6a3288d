/*
 * Marks a node as a leaf: IsLeaf answers true, nothing else changes.
 */
#include "opcserver/runtime/QELLeafBase.h"

CQELLeafBase::CQELLeafBase(LPCSTR name) : CQELNodeBase(name)
{
}

CQELLeafBase::~CQELLeafBase() = default;

bool CQELLeafBase::IsLeaf()
{
    return true;
}
