// The class library's hash map from text (case-sensitive) to an untyped pointer, not owned.
#pragma once

#include "platform/Map.h"
#include "platform/String.h"

class CMapStringToPtr : public CMap<CString, LPCSTR, void*, void*>
{
    DECLARE_DYNAMIC(CMapStringToPtr)

public:
    explicit CMapStringToPtr(INT_PTR blockSize = 10) : CMap(blockSize) {}
};
