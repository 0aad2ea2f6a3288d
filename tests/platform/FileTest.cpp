/*
 * Tests CFile against a real file in the temp folder. The fixture removes the file before and
 * after each test, so every test starts without it. The tests cover writing, reading, seeking and
 * length, truncating and duplicating a handle, and the two ways of reporting a failed open: Open
 * returns FALSE and sets the last error, while the constructor raises CWin32Exception. They also
 * check that modeNoTruncate keeps existing content.
 */
#include "platform/File.h"

#include "platform/InvalidArgException.h"
#include "platform/Win32Exception.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
class File : public testing::Test
{
protected:
    void SetUp() override
    {
        char folder[MAX_PATH];
        ASSERT_NE(GetTempPathA(MAX_PATH, folder), 0u);
        m_path = std::string(folder) + "classlib_file_test.bin";
        // The result is ignored because the file is usually absent; the call only removes
        // leftovers from an earlier run.
        DeleteFileA(m_path.c_str());
    }
    void TearDown() override { DeleteFileA(m_path.c_str()); }

    std::string m_path;
};

TEST_F(File, WritesReadsSeeksAndReportsLength)
{
    {
        CFile file;
        ASSERT_TRUE(file.Open(m_path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary));
        // 12 bytes: "line1" (5), "\r\n" (2) and "line2" (5), written unchanged in binary mode.
        file.Write("line1\r\nline2", 12);
        EXPECT_EQ(file.GetLength(), 12u);
        EXPECT_EQ(file.GetPosition(), 12u);
        EXPECT_EQ(file.GetFilePath(), m_path.c_str());
        // GetFileName gives only the last part of the path.
        EXPECT_EQ(file.GetFileName(), "classlib_file_test.bin");
    }  // closed by the destructor

    // Reopens after the destructor of the block above has closed the writer.
    CFile file(m_path.c_str(), CFile::modeRead | CFile::shareDenyWrite);
    char buffer[16] = {};
    EXPECT_EQ(file.Read(buffer, 5), 5u);
    EXPECT_EQ(std::string(buffer, 5), "line1");
    EXPECT_EQ(file.Read(buffer, 1), 1u);
    // Reading 5 and then 1 byte puts the position at 6; moving back 1 gives 5, the offset of "\r".
    EXPECT_EQ(file.Seek(-1, CFile::current), 5u);
    // From offset 5 to the length of 12, only 7 bytes remain.
    EXPECT_EQ(file.Read(buffer, 16), 7u);  // fewer at the end
    EXPECT_EQ(file.Read(buffer, 16), 0u);
    EXPECT_EQ(file.SeekToEnd(), 12u);
    file.SeekToBegin();
    EXPECT_EQ(file.GetPosition(), 0u);
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    // Using a closed file raises CInvalidArgException.
    EXPECT_THROW(file.GetLength(), CInvalidArgException);
}

TEST_F(File, SetLengthAndDuplicate)
{
    CFile file(m_path.c_str(), CFile::modeCreate | CFile::modeReadWrite);
    file.Write("0123456789", 10);
    // Cutting 10 bytes to 4 leaves the position at the new end, 4.
    file.SetLength(4);
    EXPECT_EQ(file.GetLength(), 4u);
    EXPECT_EQ(file.GetPosition(), 4u);
    // Duplicate returns a new object owned by the caller, hence the unique_ptr.
    std::unique_ptr<CFile> duplicate(file.Duplicate());
    EXPECT_EQ(duplicate->GetLength(), 4u);
    EXPECT_EQ(duplicate->GetFilePath(), file.GetFilePath());
    file.Flush();
}

TEST_F(File, OpenFailureIsReportedNotRaised)
{
    CFile file;
    EXPECT_FALSE(file.Open(m_path.c_str(), CFile::modeRead));
    // A failed Open returns FALSE and leaves its reason in GetLastError.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(file.IsOpen());
    try
    {
        // The constructor reports the same failure by raising.
        CFile raising(m_path.c_str(), CFile::modeRead);
        ADD_FAILURE() << "opened a missing file";
    }
    catch (const CWin32Exception& exception)
    {
        EXPECT_EQ(exception.m_error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    }
}

TEST_F(File, CreateWithoutTruncateKeepsContent)
{
    {
        CFile file(m_path.c_str(), CFile::modeCreate | CFile::modeWrite);
        file.Write("abc", 3);
    }
    {
        // With modeNoTruncate, modeCreate opens the existing file and keeps its 3 bytes; without
        // it, the next open empties the file.
        CFile file(m_path.c_str(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite);
        EXPECT_EQ(file.GetLength(), 3u);
    }
    CFile file(m_path.c_str(), CFile::modeCreate | CFile::modeWrite);
    EXPECT_EQ(file.GetLength(), 0u);
}
} // namespace
