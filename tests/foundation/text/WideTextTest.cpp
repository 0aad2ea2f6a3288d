#include "foundation/text/WideText.h"

#include <gtest/gtest.h>

namespace
{
TEST(WideText, AnsiTextBecomesUtf16)
{
    EXPECT_EQ(AnsiToWide(nullptr), L"");
    EXPECT_EQ(AnsiToWide(""), L"");
    EXPECT_EQ(AnsiToWide("C:\\Logs\\Vexmor.LOG"), L"C:\\Logs\\Vexmor.LOG");
    // A byte above 0x7F goes through the thread's ANSI code page.
    wchar_t expected[2] = {};
    MultiByteToWideChar(CP_THREAD_ACP, 0, "\xE4", 1, expected, 1);
    EXPECT_EQ(AnsiToWide("a\xE4"), std::wstring(L"a") + expected[0]);
}
} // namespace
