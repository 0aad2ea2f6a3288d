// The class library's list of texts (copies of CString).
#pragma once

#include "platform/List.h"
#include "platform/String.h"

class CStringList : public CList<CString, const CString&>
{
    DECLARE_DYNAMIC(CStringList)

public:
    explicit CStringList(INT_PTR blockSize = 10) : CList(blockSize) {}
};
