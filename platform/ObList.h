// The class library's list of object pointers; it does not own the objects.
#pragma once

#include "platform/List.h"

class CObList : public CList<CObject*, CObject*>
{
    DECLARE_DYNAMIC(CObList)

public:
    explicit CObList(INT_PTR blockSize = 10) : CList(blockSize) {}
};
