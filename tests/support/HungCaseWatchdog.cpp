/*
 * Runs a detached thread that polls the running gtest case and ends the process once a case
 * outlives its bound. The watchdog is a gtest listener. OnTestStart and OnTestEnd record the case
 * name, start tick and running flag under the mutex, and the thread reads them through
 * IsCaseOverdue under the same mutex. Install has to run before the tests, because the listener
 * only sees cases that start after it is appended.
 */
#include "tests/support/HungCaseWatchdog.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace
{
constexpr char BoundVariable[] = "MBUS_TEST_CASE_TIMEOUT";
// How often the watchdog looks at the running case.
constexpr DWORD LookInterval = 1000;
constexpr ULONGLONG MillisecondsPerSecond = 1000;
}

void CHungCaseWatchdog::Install()
{
    const DWORD bound = ReadBoundSeconds();
    if (bound == 0)
        return;
    auto* watchdog = new CHungCaseWatchdog(bound * MillisecondsPerSecond);
    testing::UnitTest::GetInstance()->listeners().Append(watchdog);
    // The thread lives as long as the program; the listeners keep the watchdog as long.
    try
    {
        // If the thread does not start, the tests still run, just with no watchdog.
        std::thread([watchdog] { Watch(watchdog); }).detach();
    }
    catch (const std::system_error& error)
    {
        std::fprintf(stderr, "the hung-case watchdog did not start (%s)\n", error.what());
    }
}

CHungCaseWatchdog::CHungCaseWatchdog(ULONGLONG boundMilliseconds) : m_boundMilliseconds(boundMilliseconds)
{
}

void CHungCaseWatchdog::OnTestStart(const testing::TestInfo& info)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_name = std::string(info.test_suite_name()) + "." + info.name();
    m_started = GetTickCount64();
    m_running = true;
}

void CHungCaseWatchdog::OnTestEnd(const testing::TestInfo&)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
}

DWORD CHungCaseWatchdog::ReadBoundSeconds()
{
    char text[32] = {};
    const DWORD length = GetEnvironmentVariableA(BoundVariable, text, sizeof text);
    // A length of 0 means the variable is unset, and a length of at least the buffer size means it
    // did not fit. Both cases fall back to the default.
    if (length == 0 || length >= sizeof text)
        return DefaultBoundSeconds;
    char* end = nullptr;
    const unsigned long seconds = std::strtoul(text, &end, 10);
    // An empty number or trailing text gives the default; an explicit 0 disables the watchdog.
    if (end == text || *end != '\0')
        return DefaultBoundSeconds;
    return static_cast<DWORD>(seconds);
}

bool CHungCaseWatchdog::IsCaseOverdue(std::string& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // With a bound of 300 s, a case started at tick 1,000 ms is overdue from tick 301,000 ms.
    if (!m_running || GetTickCount64() - m_started < m_boundMilliseconds)
        return false;
    name = m_name;
    return true;
}

void CHungCaseWatchdog::Watch(CHungCaseWatchdog* watchdog)
{
    std::string name;
    while (!watchdog->IsCaseOverdue(name))
        Sleep(LookInterval);
    std::fprintf(stderr, "[  HUNG    ] %s has not ended after %llu s: the test program ends here as failed\n",
                 name.c_str(), watchdog->m_boundMilliseconds / MillisecondsPerSecond);
    std::fflush(stderr);
    // Nothing of the hung case is waited for: no destructor, no exit handler.
    TerminateProcess(GetCurrentProcess(), HungExitCode);
}
