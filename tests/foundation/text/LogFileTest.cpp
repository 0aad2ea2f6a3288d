/*
 * Tests CLogFile: timestamped lines written to a file in the temp folder, the size cap, open
 * failures and length limits on texts. The fixture deletes the file before and after each test.
 * CFixedClockLogFile replaces the clock through the ReadClock override so a timestamp can be
 * checked exactly. ReadBinary returns the raw bytes so the CRLF line ends stay visible.
 */
#include "foundation/text/LogFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace
{
class CFixedClockLogFile : public CLogFile
{
public:
    using CLogFile::CLogFile;
    __time64_t seconds = 0;
    unsigned short milliseconds = 0;

protected:
    // Every timestamp this log builds uses these two fields instead of the system clock.
    void ReadClock(__time64_t& s, unsigned short& ms) override
    {
        s = seconds;
        ms = milliseconds;
    }
};

std::string ReadBinary(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

void MakeFile(const std::string& path, size_t size)
{
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

class LogFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        char folder[MAX_PATH];
        GetTempPathA(MAX_PATH, folder);
        path = std::string(folder) + "MBusLogFileTest.log";
        DeleteFileA(path.c_str());
    }
    void TearDown() override { DeleteFileA(path.c_str()); }

    std::string path;
};

TEST_F(LogFileTest, LinesHaveTimeStampTabTextAndCrLf)
{
    CLogFile log(path.c_str());
    EXPECT_TRUE(log.Write("first line"));
    // The number, or the second text, is joined to the first text with one space, as the regex
    // below expects "value 4711" and "two parts".
    EXPECT_TRUE(log.Write("value", 4711));
    EXPECT_TRUE(log.Write("two", "parts"));
    const std::string content = ReadBinary(path);
    const std::regex lines("(\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}\tfirst line\r\n)"
                           "(\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}\tvalue 4711\r\n)"
                           "(\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}\ttwo parts\r\n)");
    EXPECT_TRUE(std::regex_match(content, lines)) << content;
    EXPECT_EQ(log.GetFileSize(), content.size());
    // Delete removes the file, after which its size reads 0. A second Delete finds no file and
    // returns false.
    EXPECT_TRUE(log.Delete());
    EXPECT_EQ(log.GetFileSize(), 0u);
    EXPECT_FALSE(log.Delete());
}

TEST_F(LogFileTest, TimeStampHasThreeDigitMilliseconds)
{
    CFixedClockLogFile log;
    log.seconds = 1715925789; // 2024-05-17 06:03:09 UTC
    log.milliseconds = 5;
    const std::string stamp = log.GetTimeStamp().GetString();
    ASSERT_EQ(stamp.size(), static_cast<size_t>(CLogFile::TimeStampLength));
    // The hour is matched by any two digits, so only the minutes, the seconds and the zero-padded
    // "005" are pinned down.
    EXPECT_TRUE(std::regex_match(stamp, std::regex("2024/05/17 \\d{2}:03:09\\.005"))) << stamp;
}

struct CapCase
{
    const char* what;
    int existingSize; // -1: no file
    DWORD cap;
    bool grows;
};

TEST_F(LogFileTest, SizeCap)
{
    // A line is written only when the file's current size is below the cap. So 99 bytes under a
    // cap of 100 grows, while 100 or 150 bytes stay untouched. A missing file counts as size 0, so
    // a cap of 1 still lets the first line in. Write returns true in every row, including when the
    // cap stops it.
    const CapCase cases[] = {
        {"cap 0", -1, 0, false},
        {"file at the cap", 100, 100, false},
        {"file above the cap", 150, 100, false},
        {"file one byte below", 99, 100, true},
        {"missing file counts as 0", -1, 1, true},
    };
    for (const CapCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        DeleteFileA(path.c_str());
        if (c.existingSize >= 0)
            MakeFile(path, c.existingSize);
        CLogFile log(path.c_str());
        log.SetMaxSize(c.cap);
        EXPECT_TRUE(log.Write("line"));
        // When no file exists the size is taken as 0 instead of asking the log.
        const DWORD size = GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES ? 0 : log.GetFileSize();
        if (c.grows)
        {
            EXPECT_GT(size, c.cap); // the last line may take the file past the cap
        }
        else
        {
            EXPECT_EQ(size, static_cast<DWORD>(c.existingSize < 0 ? 0 : c.existingSize));
        }
    }
}

TEST_F(LogFileTest, FileThatCannotBeOpened)
{
    // With no path the open fails and Write returns false. A disabled log, or one capped at 0,
    // returns true even with no path.
    CLogFile unnamed;
    EXPECT_FALSE(unnamed.Write("x"));
    unnamed.SetEnabled(FALSE);
    EXPECT_TRUE(unnamed.Write("x"));
    CLogFile capped;
    capped.SetMaxSize(0);
    EXPECT_TRUE(capped.Write("x"));

    CLogFile missingFolder((path + ".dir\\sub\\x.log").c_str());
    EXPECT_FALSE(missingFolder.Write("x"));
    // Another process holding it without sharing: the open fails, the next Write retries.
    CLogFile log(path.c_str());
    // Share mode 0 makes the log's own open fail while this handle lives. Closing it lets the next
    // Write succeed.
    HANDLE exclusive = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(log.Write("x"));
    CloseHandle(exclusive);
    EXPECT_TRUE(log.Write("x"));
}

TEST_F(LogFileTest, CapUnitsAndOverlongTexts)
{
    CLogFile log(path.c_str());
    EXPECT_EQ(log.GetMaxSize(), CLogFile::DefaultMaxSize);
    log.SetMaxSizeKB(1024);
    // SetMaxSizeKB multiplies by 1024, so 1024 KB is 1048576 bytes. GetMaxSizeKB divides down, so
    // 1500 bytes read as 1 KB.
    EXPECT_EQ(log.GetMaxSize(), 1048576u);
    log.SetMaxSize(1500);
    EXPECT_EQ(log.GetMaxSizeKB(), 1u);
    log.SetMaxSize(CLogFile::DefaultMaxSize);

    // With a number, a first text of 1012 characters is written and 1013 is refused. With two
    // texts, 1000 plus 22 characters is written and 1000 plus 23 is refused. A refused line writes
    // nothing, so the file size stays 0.
    EXPECT_FALSE(log.Write(std::string(1013, 'a').c_str(), 1));
    EXPECT_EQ(log.GetFileSize(), 0u);
    EXPECT_TRUE(log.Write(std::string(1012, 'a').c_str(), 42));
    EXPECT_NE(ReadBinary(path).find(std::string(1012, 'a') + " 42\r\n"), std::string::npos);
    EXPECT_FALSE(log.Write(std::string(1000, 'a').c_str(), std::string(23, 'b').c_str()));
    EXPECT_TRUE(log.Write(std::string(1000, 'a').c_str(), std::string(22, 'b').c_str()));
}
} // namespace
