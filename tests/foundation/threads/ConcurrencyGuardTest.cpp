/*
 * Tests a guard that runs Perform only while it holds a mutex chosen by a level and a name.
 * GuardProbe.exe, run as a second process, tries the same guard while the first holds it. Levels 1
 * to 3 make the second process refuse with HeldElsewhere, while levels 0, 7 and -1 let it run.
 * Other cases cover an abandoned mutex, levels that need a name, release after an exception, and a
 * creation failure returned as a code.
 */
#include "foundation/threads/ConcurrencyGuard.h"
#include "foundation/sync/SynMutex.h"
#include "platform/InvalidArgException.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace
{
// Path of a helper program built next to the test program.
std::string SiblingProgram(const char* name)
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path);
    folder.erase(folder.find_last_of('\\') + 1);
    return folder + name;
}

// Runs the guard probe in a second process and answers its exit code.
DWORD RunProbe(const std::string& mode, int level, const std::string& name)
{
    // The program path is quoted so spaces in its folder survive; mode, level and name follow as
    // separate arguments.
    std::string commandLine = "\"" + SiblingProgram("GuardProbe.exe") + "\" " + mode + " " +
                              std::to_string(level) + " " + name;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // CreateProcessA may write into the command line, so it is given the string's own buffer.
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        throw std::runtime_error("GuardProbe did not start");
    // Only the process handle is needed, to wait for the exit code.
    CloseHandle(process.hThread);
    DWORD code = 0xDEAD;
    // If the probe does not exit within 30 seconds, the initial code is returned, and no case
    // expects that value.
    if (WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return code;
}

class CGuarded : public CConcurrencyGuard
{
public:
    std::function<void()> work;
    int performed = 0;
    void Perform() override
    {
        ++performed;
        if (work)
            work();
    }
};

// Stored as a DWORD so it can be compared with a process exit code.
const DWORD Refused = static_cast<DWORD>(CConcurrencyGuard::HeldElsewhere);

struct LevelCase
{
    int level;
    DWORD secondWhileFirstRuns;
};

const LevelCase levelCases[] = {
    {0, 0},
    {1, Refused},
    {2, Refused},
    {3, Refused},
    {7, 0}, // unnamed mutex: never refuses
    {-1, 0},
};

TEST(ConcurrencyGuardTest, SecondProcessWhileFirstRuns)
{
    for (const LevelCase& c : levelCases)
    {
        SCOPED_TRACE("level " + std::to_string(c.level));
        // A separate name for each level keeps the cases from meeting each other's mutexes.
        const std::string name = "MBusGuardTest" + std::to_string(c.level);
        CGuarded guarded;
        DWORD second = 0xDEAD;
        // The probe runs while Perform holds the guard, so its exit code shows whether the guard
        // refused it.
        guarded.work = [&] { second = RunProbe("try", c.level, name); };
        EXPECT_EQ(guarded.PerformGuarded(c.level, name.c_str()), 0);
        EXPECT_EQ(guarded.performed, 1);
        EXPECT_EQ(second, c.secondWhileFirstRuns);
        // Once the first is done, the second succeeds.
        EXPECT_EQ(RunProbe("try", c.level, name), 0u);
    }
}

TEST(ConcurrencyGuardTest, AbandonedMutexCountsAsAcquired)
{
    const char* name = "MBusGuardAbandoned";
    // Keep the mutex object alive across the dying owner, so that it is abandoned.
    CSynMutex keepAlive;
    // Opens the session-local name the guard uses at SessionGuard level, so a handle stays open
    // while the probe dies owning the mutex.
    ASSERT_TRUE(keepAlive.Create(FALSE, "Local\\MBusGuardAbandoned"));
    // The probe takes the mutex and exits without releasing it.
    EXPECT_EQ(RunProbe("abandon", CConcurrencyGuard::SessionGuard, name), 77u);

    CGuarded guarded;
    EXPECT_EQ(guarded.PerformGuarded(CConcurrencyGuard::SessionGuard, name), 0);
    EXPECT_EQ(guarded.performed, 1);
    // And it was released again: another process gets it.
    EXPECT_EQ(RunProbe("try", CConcurrencyGuard::SessionGuard, name), 0u);
    keepAlive.Close();
}

TEST(ConcurrencyGuardTest, LevelZeroIgnoresTheName)
{
    CGuarded guarded;
    EXPECT_EQ(guarded.PerformGuarded(0, ""), 0);
    EXPECT_EQ(guarded.PerformGuarded(0, nullptr), 0);
    EXPECT_EQ(guarded.performed, 2);
}

TEST(ConcurrencyGuardTest, GuardedLevelsNeedAName)
{
    CGuarded guarded;
    for (int level : {1, 2, 3, 7})
    {
        // The name is checked before any mutex is used, for every level from 1 up, 7 included.
        EXPECT_THROW(guarded.PerformGuarded(level, ""), CInvalidArgException);
        EXPECT_THROW(guarded.PerformGuarded(level, nullptr), CInvalidArgException);
    }
    EXPECT_EQ(guarded.performed, 0);
}

TEST(ConcurrencyGuardTest, ExceptionFromPerformReleasesTheMutex)
{
    CGuarded guarded;
    guarded.work = [] { throw std::runtime_error("work failed"); };
    // The exception reaches the caller, and the mutex is freed on the way out, so the probe gets
    // it at once.
    EXPECT_THROW(guarded.PerformGuarded(2, "MBusGuardThrow"), std::runtime_error);
    EXPECT_EQ(RunProbe("try", 2, "MBusGuardThrow"), 0u);
}

TEST(ConcurrencyGuardTest, CreationFailureIsReturned)
{
    // A name that collides with an object of another type cannot become a mutex.
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, "MBusGuardNotAMutex");
    ASSERT_NE(event, nullptr);
    CGuarded guarded;
    // The creation error comes back as the result, and Perform is never called.
    EXPECT_EQ(guarded.PerformGuarded(1, "MBusGuardNotAMutex"), static_cast<int>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(guarded.performed, 0);
    CloseHandle(event);
}
} // namespace
