// Entry of every test program: unbuffered output, so a hanging test shows how far it got,
// and a watchdog that ends the program with a failure naming a case that hangs.
#include "platform/MessageBoxReporter.h"
#include "tests/support/HungCaseWatchdog.h"

#include <gtest/gtest.h>
#include <cstdio>

namespace
{
// No test may block on a message box: every box is written to stderr and answered OK.
class CTestMessageBoxReporter : public CMessageBoxReporter
{
public:
    int Show(LPCSTR text, LPCSTR caption, UINT) override
    {
        std::fprintf(stderr, "[message box] %s: %s\n", caption ? caption : "", text ? text : "");
        return IDOK;
    }
};
}

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    static CTestMessageBoxReporter reporter;
    CMessageBoxReporter::SetInstance(&reporter);
    testing::InitGoogleTest(&argc, argv);
    CHungCaseWatchdog::Install();
    return RUN_ALL_TESTS();
}
