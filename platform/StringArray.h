// The class library's array of texts (copies of CString).
#pragma once

#include "platform/Array.h"
#include "platform/String.h"

class CStringArray : public CArray<CString, const CString&>
{
    DECLARE_DYNAMIC(CStringArray)

public:
    CStringArray() = default;
};
