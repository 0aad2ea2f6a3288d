// The class library's array of untyped pointers; it does not own what they point to.
#pragma once

#include "platform/Array.h"

class CPtrArray : public CArray<void*, void*>
{
    DECLARE_DYNAMIC(CPtrArray)

public:
    CPtrArray() = default;
};
