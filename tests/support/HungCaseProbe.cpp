// A test program with a case that waits longer than its watchdog allows: run with a
// bound of a few seconds, it must end with the watchdog's line naming that case.
#include <gtest/gtest.h>

#include <windows.h>

namespace
{
// Far beyond the bound the probe runs with, well within the probe's own time-out.
constexpr DWORD OverdueWait = 30000;

TEST(HungCaseProbe, EndsInTime)
{
    SUCCEED();
}

TEST(HungCaseProbe, WaitsPastTheBound)
{
    Sleep(OverdueWait);
    FAIL() << "the watchdog let the case run past its bound";
}
}
