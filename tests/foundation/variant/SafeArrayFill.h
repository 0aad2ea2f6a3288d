// Test helpers that fill a CSafeArray vector with 4-byte values or with texts.
#pragma once

#include "foundation/variant/SafeArray.h"

#include <gtest/gtest.h>

#include <vector>

inline void FillVector(CSafeArray& array, VARTYPE type, LONG lowerBound, const std::vector<LONG>& values)
{
    ASSERT_TRUE(array.CreateVector(type, lowerBound, static_cast<ULONG>(values.size())));
    for (size_t i = 0; i < values.size(); ++i)
    {
        LONG value = values[i];
        ASSERT_EQ(array.PutElementAt(lowerBound + static_cast<LONG>(i), &value), S_OK);
    }
}

// NULL entries stay NULL BSTRs.
inline void FillTexts(CSafeArray& array, const std::vector<const wchar_t*>& texts)
{
    ASSERT_TRUE(array.CreateVector(VT_BSTR, 0, static_cast<ULONG>(texts.size())));
    BSTR* data = nullptr;
    ASSERT_EQ(array.AccessData(reinterpret_cast<void**>(&data)), S_OK);
    for (size_t i = 0; i < texts.size(); ++i)
        data[i] = texts[i] ? SysAllocString(texts[i]) : nullptr;
    ASSERT_EQ(array.UnaccessData(), S_OK);
}
