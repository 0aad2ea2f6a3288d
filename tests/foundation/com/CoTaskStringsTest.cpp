/*
 * Tests the helpers that copy narrow or wide text into task-allocated wide strings. With
 * nullIfEmpty set, empty input yields a null pointer instead of an empty allocation. The Replace
 * forms free the string the pointer held before, and a null source throws CInvalidArgException.
 */
#include "foundation/com/CoTaskStrings.h"
#include "platform/ComTaskMemPtr.h"
#include "platform/InvalidArgException.h"

#include <gtest/gtest.h>

namespace
{
TEST(CoTaskStringsTest, CopiesWithAndWithoutNullIfEmpty)
{
    struct Case
    {
        const char* narrow;
        const wchar_t* wide;
        bool nullIfEmpty;
        bool expectNull;
    } cases[] = {
        {"", L"", false, false},
        {"", L"", true, true},
        {"Pump.Flow", L"Pump.Flow", false, false},
        {"Pump.Flow", L"Pump.Flow", true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.narrow);
        CComTaskMemPtr<OLECHAR> fromNarrow, fromWide, copied;
        EXPECT_EQ(CoTaskAllocStringA(c.narrow, &fromNarrow, c.nullIfEmpty), S_OK);
        EXPECT_EQ(CoTaskAllocStringW(c.wide, &fromWide, c.nullIfEmpty), S_OK);
        EXPECT_EQ(CoTaskAllocStringCopyW(c.wide, &copied, c.nullIfEmpty), S_OK);
        // All three helpers must give the same answer for each case.
        for (OLECHAR* result : {fromNarrow.Get(), fromWide.Get(), copied.Get()})
        {
            if (c.expectNull)
            {
                EXPECT_EQ(result, nullptr);
            }
            else
            {
                ASSERT_NE(result, nullptr);
                EXPECT_STREQ(result, c.wide);
            }
        }
    }
}

TEST(CoTaskStringsTest, ReplaceFreesTheOldString)
{
    LPOLESTR text = nullptr;
    EXPECT_EQ(CoTaskAllocStringA("old", &text, false), S_OK);
    EXPECT_EQ(CoTaskReplaceStringA("new", &text, false), S_OK);
    EXPECT_STREQ(text, L"new");
    // An empty source with nullIfEmpty frees "new" and leaves the pointer null.
    EXPECT_EQ(CoTaskReplaceStringW(L"", &text, true), S_OK);
    EXPECT_EQ(text, nullptr);
    EXPECT_THROW(CoTaskAllocStringA(nullptr, &text, false), CInvalidArgException);
}
} // namespace
