// The class library's hash map from text to text (case-sensitive keys).
#pragma once

#include "platform/Map.h"
#include "platform/String.h"

class CMapStringToString : public CMap<CString, LPCSTR, CString, LPCSTR>
{
    DECLARE_DYNAMIC(CMapStringToString)

public:
    explicit CMapStringToString(INT_PTR blockSize = 10) : CMap(blockSize) {}
};
