/*
 * Tests CLibrary's reference-counted loading against a probe DLL that records its process attach
 * and detach events in environment counters. The module loads on the first Request and is freed on
 * the last Release or when the object is destroyed. A failed load keeps its error and can be
 * retried under another name. A bare name is not found in the current directory, while a name with
 * its folder is.
 */
#include "foundation/library/Library.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{
constexpr const char* ProbeName = "LibraryProbe.dll";

// Reads a counter the probe keeps in an environment variable; the text starts as 0, so an absent
// variable that writes nothing reads as zero.
long Counter(const char* name)
{
    char text[32] = "0";
    GetEnvironmentVariableA(name, text, sizeof text);
    return std::strtol(text, nullptr, 10);
}

// Folder of the running test executable with its trailing backslash, the place the probe DLL is
// copied from; for example, C:\bin\tests.exe gives C:\bin\.
std::string ProgramFolder()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path);
    folder.erase(folder.find_last_of('\\') + 1);
    return folder;
}

TEST(LibraryTest, LoadsOnFirstRequestAndFreesOnLastRelease)
{
    // The probe must not already be loaded, or the attach and detach counts could not move by
    // exactly one.
    ASSERT_EQ(GetModuleHandleA(ProbeName), nullptr);
    const long attaches = Counter("LIBRARY_PROBE_ATTACHES");
    const long detaches = Counter("LIBRARY_PROBE_DETACHES");
    CLibrary library(ProbeName);
    ASSERT_TRUE(library.Request());
    ASSERT_TRUE(library.Request());
    EXPECT_NE(library.m_module, nullptr);
    EXPECT_EQ(library.m_lastError, 0u);
    EXPECT_EQ(GetModuleHandleA(ProbeName), library.m_module);
    library.Release();
    // After one of the two releases the module stays loaded and only the second frees it, so both
    // requests together cost a single attach and detach.
    EXPECT_NE(GetModuleHandleA(ProbeName), nullptr);
    library.Release();
    EXPECT_EQ(GetModuleHandleA(ProbeName), nullptr);
    EXPECT_EQ(Counter("LIBRARY_PROBE_ATTACHES"), attaches + 1);
    EXPECT_EQ(Counter("LIBRARY_PROBE_DETACHES"), detaches + 1);
}

TEST(LibraryTest, DestroyingALoadedLibraryFreesIt)
{
    {
        CLibrary library(ProbeName);
        ASSERT_TRUE(library.Request());
    }
    EXPECT_EQ(GetModuleHandleA(ProbeName), nullptr);
}

TEST(LibraryTest, AMissingLibraryFailsAndIsTriedAgain)
{
    CLibrary library("NoSuchLibrary.dll");
    EXPECT_FALSE(library.Request());
    // The load error stays in m_lastError and the object stays unrequested, so the next Request
    // tries to load again.
    EXPECT_EQ(library.m_lastError, static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_FALSE(library.IsRequested());
    library.SetName(ProbeName);
    EXPECT_TRUE(library.Request());
    EXPECT_EQ(library.m_lastError, 0u);
    library.Release();
}

TEST(LibraryTest, ACopyOnlyInTheCurrentFolderIsNotLoaded)
{
    char temp[MAX_PATH] = {};
    ASSERT_NE(GetTempPathA(MAX_PATH, temp), 0u);
    const std::string folder = std::string(temp) + "LibraryProbeCurrentFolder";
    // Copies the probe under a new name into a temporary folder and makes that folder current, so
    // the bare name can only be found there.
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string copy = folder + "\\PlantedProbe.dll";
    ASSERT_TRUE(CopyFileA((ProgramFolder() + ProbeName).c_str(), copy.c_str(), FALSE));
    char previous[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));

    CLibrary planted("PlantedProbe.dll");
    const bool loaded = planted.Request();
    const DWORD error = planted.m_lastError;
    if (loaded)
        planted.Release();
    CLibrary byPath(copy.c_str()); // a name with its folder is the caller's choice
    const bool loadedByPath = byPath.Request();
    if (loadedByPath)
        byPath.Release();

    // The directory and files are restored before any expectation is checked, so a failure still
    // leaves the process where it started.
    SetCurrentDirectoryA(previous);
    DeleteFileA(copy.c_str());
    RemoveDirectoryA(folder.c_str());
    EXPECT_FALSE(loaded);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_TRUE(loadedByPath);
}
} // namespace
