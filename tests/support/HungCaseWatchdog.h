// Ends a test program whose current test case has run longer than a bound, naming the
// case: a case that waits for ever then fails at once and by name, instead of holding
// the program until the run's overall time-out. The bound is MBUS_TEST_CASE_TIMEOUT in
// seconds when set (0: no watchdog), else DefaultBoundSeconds.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <mutex>
#include <string>

class CHungCaseWatchdog : public testing::EmptyTestEventListener
{
public:
    static constexpr DWORD DefaultBoundSeconds = 300;
    // The exit code of a program ended by the watchdog.
    static constexpr UINT HungExitCode = 3;

    // Installs the watchdog in gtest's listeners (which own it) unless the bound is 0.
    static void Install();

    void OnTestStart(const testing::TestInfo& info) override;
    void OnTestEnd(const testing::TestInfo& info) override;

private:
    explicit CHungCaseWatchdog(ULONGLONG boundMilliseconds);
    static DWORD ReadBoundSeconds();
    // Looks at the running case every second; ends the program once it is overdue.
    static void Watch(CHungCaseWatchdog* watchdog);
    // True once the running case is past the bound; its name in name.
    bool IsCaseOverdue(std::string& name);

    const ULONGLONG m_boundMilliseconds;
    std::mutex m_mutex;
    bool m_running = false;
    ULONGLONG m_started = 0;
    std::string m_name;
};
