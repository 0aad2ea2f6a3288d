// The class library's list of untyped pointers; it does not own what they point to.
#pragma once

#include "platform/List.h"

class CPtrList : public CList<void*, void*>
{
    DECLARE_DYNAMIC(CPtrList)

public:
    explicit CPtrList(INT_PTR blockSize = 10) : CList(blockSize) {}
};
