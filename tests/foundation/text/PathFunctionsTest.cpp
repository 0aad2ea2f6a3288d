/*
 * Tests path helpers: replacing an extension or a file name, joining a folder and a name, checking
 * for files and directories, and the shell-style append, combine, remove-file-spec and strip
 * functions. Tables pin down the edge cases. PartsBeyondTheLimitsRaise shows which folder, name,
 * extension and total lengths throw CInvalidArgException. FilesAndDirectories creates and deletes
 * one file in the temp folder.
 */
#include "foundation/text/PathFunctions.h"
#include "platform/InvalidArgException.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
TEST(PathFunctionsTest, SetPathExtension)
{
    // With always false, an existing extension is kept and a missing one is added. An extension
    // without a dot gets one, so "xml" becomes ".xml", and an empty one removes the extension.
    // Only the file name's last dot counts, so "dir.d" is left alone and "a.b.c" becomes
    // "a.b.log". An empty path stays empty.
    struct Case
    {
        const char* path;
        const char* extension;
        bool always;
        const char* expected;
    } cases[] = {
        {"C:\\dir\\prog.exe", ".xml", true, "C:\\dir\\prog.xml"},
        {"conf", ".xml", false, "conf.xml"},
        {"conf.txt", ".xml", false, "conf.txt"},
        {"conf.txt", "xml", true, "conf.xml"},
        {"conf.txt", "", true, "conf"},
        {"C:\\dir.d\\conf", ".ini", false, "C:\\dir.d\\conf.ini"},
        {"C:/dir/a.b.c", ".log", true, "C:/dir/a.b.log"},
        {"\\\\server\\share\\x.log", ".txt", true, "\\\\server\\share\\x.txt"},
        {"C:prog", ".exe", false, "C:prog.exe"},
        {"", ".xml", true, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(SetPathExtension(c.path, c.extension, c.always), c.expected);
    }
}

TEST(PathFunctionsTest, SetPathFileName)
{
    // The new name replaces only the base name and keeps the extension, so "a.txt" becomes
    // "a.txt.log". A path ending in a separator gets the name appended, and an empty path stays
    // empty.
    struct Case
    {
        const char* path;
        const char* name;
        const char* expected;
    } cases[] = {
        {"C:\\dir\\prog.log", "MBus", "C:\\dir\\MBus.log"},
        {"C:\\dir\\prog.log", "a.txt", "C:\\dir\\a.txt.log"},
        {"prog.exe", "MBus", "MBus.exe"},
        {"C:\\dir\\", "MBus", "C:\\dir\\MBus"},
        {"", "MBus", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(SetPathFileName(c.path, c.name), c.expected);
    }
}

TEST(PathFunctionsTest, PartsBeyondTheLimitsRaise)
{
    const std::string longFolder = "C:\\" + std::string(248, 'f') + "\\";  // folder part 250: fits
    const std::string tooLongFolder = "C:\\" + std::string(254, 'f') + "\\";  // folder part 256
    const std::string longName(255, 'n');
    const std::string tooLongName(256, 'n');
    EXPECT_EQ(SetPathFileName((longFolder + "x.log").c_str(), "y"), CString((longFolder + "y.log").c_str()));
    EXPECT_THROW(SetPathExtension((tooLongFolder + "x.log").c_str(), ".txt", true), CInvalidArgException);
    EXPECT_THROW(SetPathFileName((tooLongFolder + "x.log").c_str(), "y"), CInvalidArgException);
    EXPECT_THROW(SetPathFileName("x.log", tooLongName.c_str()), CInvalidArgException);
    EXPECT_THROW(SetPathExtension("x", ("." + longName).c_str(), true), CInvalidArgException);
    EXPECT_THROW(SetPathExtension((tooLongName + ".log").c_str(), ".txt", true), CInvalidArgException);
    // Each part fits, the whole path does not.
    EXPECT_THROW(SetPathFileName((longFolder + "x.log").c_str(), "name567890"), CInvalidArgException);
    // A null path or a null name throws.
    EXPECT_THROW(SetPathExtension(nullptr, ".txt", true), CInvalidArgException);
    EXPECT_THROW(SetPathFileName("x", nullptr), CInvalidArgException);
}

TEST(PathFunctionsTest, JoinPath)
{
    // A separator is added only when the folder doesn't already end in one and isn't a bare drive
    // such as "C:". There, adding one would point at the drive's root instead. An empty folder
    // gives the name alone, and an empty name still leaves the trailing separator.
    struct Case
    {
        const char* folder;
        const char* name;
        const char* expected;
    } cases[] = {
        {"C:", "x", "C:x"},
        {"", "x", "x"},
        {"C:\\dir\\", "x", "C:\\dir\\x"},
        {"C:\\dir", "x", "C:\\dir\\x"},
        {"dir", "", "dir\\"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(JoinPath(c.folder, c.name), c.expected);
    }
}

TEST(PathFunctionsTest, FilesAndDirectories)
{
    char folder[MAX_PATH] = {};
    ASSERT_NE(GetTempPathA(MAX_PATH, folder), 0u);
    const CString file = JoinPath(folder, "PathFunctionsTest.tmp");
    // The file is removed first so the checks start from a missing file. DeleteFileIfExists
    // reports success when there is nothing to delete.
    DeleteFileA(file);
    EXPECT_FALSE(IsFile(file));
    EXPECT_TRUE(DeleteFileIfExists(file));

    HANDLE handle = CreateFileA(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    CloseHandle(handle);
    EXPECT_TRUE(IsFile(file));
    EXPECT_FALSE(IsDirectory(file));
    EXPECT_TRUE(IsDirectory(folder));
    EXPECT_FALSE(IsFile(folder));
    EXPECT_TRUE(DeleteFileIfExists(file));
    EXPECT_FALSE(IsFile(file));
    // Given a directory, DeleteFileIfExists returns true and leaves the directory in place.
    EXPECT_TRUE(DeleteFileIfExists(folder));  // not a file: nothing to delete
    EXPECT_TRUE(IsDirectory(folder));
}
} // namespace

namespace
{
TEST(ShellPathFunctionsTest, AppendCombineRemoveStrip)
{
    CString path("C:\\dir");
    // AppendPath inserts the separator between "C:\dir" and the relative part.
    EXPECT_TRUE(AppendPath(path, "sub\\file.txt"));
    EXPECT_EQ(path, "C:\\dir\\sub\\file.txt");
    EXPECT_EQ(CombinePath("C:\\dir", "file.txt"), "C:\\dir\\file.txt");
    // CombinePath resolves ".." against the folder, so "C:\dir" and "..\x" give "C:\x".
    EXPECT_EQ(CombinePath("C:\\dir", "..\\x"), "C:\\x");

    CString program("C:\\dir\\prog.exe");
    EXPECT_TRUE(RemoveFileSpec(program));
    EXPECT_EQ(program, "C:\\dir");
    CString empty;
    // An empty path has no file part to remove, so RemoveFileSpec returns false and the string
    // stays empty.
    EXPECT_FALSE(RemoveFileSpec(empty));
    EXPECT_EQ(empty, "");

    CString strip("C:\\dir\\prog.exe");
    StripPath(strip);
    EXPECT_EQ(strip, "prog.exe");
    CString drive("C:prog.exe");
    // StripPath also drops a drive prefix that has no separator after it.
    StripPath(drive);
    EXPECT_EQ(drive, "prog.exe");
}

TEST(ShellPathFunctionsTest, AppendThatDoesNotFitKeepsThePath)
{
    // Appending would give 3 + 200 + 1 + 100 = 304 characters. AppendPath refuses it, returns
    // false and leaves the path as it was.
    CString path("C:\\" + CString('a', 200));
    const CString before = path;
    EXPECT_FALSE(AppendPath(path, CString('b', 100)));
    EXPECT_EQ(path, before);
}
} // namespace
