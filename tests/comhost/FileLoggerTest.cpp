/*
 * Tests CFileLogger, which wraps an inner CFile, hands file operations on to it, deletes it, and
 * carries an event log writer, a value and a text. It also tests the argument checks of
 * CCsvEventLogWriter and how the factory creates it from a class name. CRecordingFile writes each
 * call and its arguments as a string into a vector the test owns, and counts its own destruction
 * in an int the test owns. With those, the tests compare the exact sequence of forwarded calls and
 * see when the logger deletes the inner file.
 */
#include "comhost/FileLogger.h"

#include "comhost/CsvEventLogWriter.h"
#include "comhost/EventLogWriterFactory.h"
#include "platform/InvalidArgException.h"
#include "tests/comhost/EventLogTestSupport.h"
#include "tests/support/TestStrings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// A file that records each call with its arguments and answers with fixed results.
class CRecordingFile : public CFile
{
public:
    // Both references must outlive the file, because the destructor still increments m_destroyed.
    CRecordingFile(std::vector<std::string>& calls, int& destroyed) : m_calls(calls), m_destroyed(destroyed) {}
    ~CRecordingFile() override { ++m_destroyed; }

    // The comma operator records the call first and then returns a fixed value. Each method
    // returns a different number (11, 7, 12, 13, 1), so a test can tell the logger passed on the
    // inner result instead of making its own.
    ULONGLONG GetPosition() const override { return Record("GetPosition"), 11; }
    void SetFilePath(const char* newName) override { Record("SetFilePath " + std::string(newName)); }
    BOOL Open(const char* fileName, UINT openFlags) override
    {
        return Record("Open " + std::string(fileName) + " " + std::to_string(openFlags)), 7;
    }
    CFile* Duplicate() const override { return Record("Duplicate"), m_duplicate; }
    ULONGLONG Seek(LONGLONG offset, UINT from) override
    {
        return Record("Seek " + std::to_string(offset) + " " + std::to_string(from)), 12;
    }
    void SetLength(ULONGLONG newLength) override { Record("SetLength " + std::to_string(newLength)); }
    ULONGLONG GetLength() const override { return Record("GetLength"), 13; }
    UINT Read(void* buffer, UINT count) override
    {
        // Writes 'r' into the caller's buffer so the test sees the read reached its memory; the
        // buffer must hold at least one byte.
        static_cast<char*>(buffer)[0] = 'r';
        return Record("Read " + std::to_string(count)), 1;
    }
    void Write(const void* buffer, UINT count) override
    {
        // Records exactly count bytes, because the buffer need not end in a null.
        Record("Write " + std::string(static_cast<const char*>(buffer), count));
    }
    void LockRange(ULONGLONG position, ULONGLONG count) override
    {
        Record("LockRange " + std::to_string(position) + " " + std::to_string(count));
    }
    void UnlockRange(ULONGLONG position, ULONGLONG count) override
    {
        Record("UnlockRange " + std::to_string(position) + " " + std::to_string(count));
    }
    void Abort() noexcept override { Record("Abort"); }
    void Flush() override { Record("Flush"); }
    void Close() override { Record("Close"); }

    // What Duplicate returns; it stays nullptr unless the test sets it.
    CFile* m_duplicate = nullptr;

private:
    void Record(const std::string& call) const { m_calls.push_back(call); }

    std::vector<std::string>& m_calls;
    int& m_destroyed;
};
}

// The expected strings follow the order of the calls. Open's flags print as 4097 because
// CFile::modeCreate is 0x1000 and modeWrite is 1. Seek's origin prints as 2, which is CFile::end.
TEST(FileLogger, ForwardsEveryOperationToTheInnerFile)
{
    std::vector<std::string> calls;
    int destroyed = 0;
    {
        auto* inner = new CRecordingFile(calls, destroyed);
        // The logger's Duplicate must return this object, which shows the inner file's answer was
        // handed back unchanged.
        CFile duplicate;
        inner->m_duplicate = &duplicate;
        CFileLogger logger(inner, 42, "text");
        EXPECT_EQ(inner, logger.GetInnerFile());

        char buffer[4] = {};
        EXPECT_EQ(11u, logger.GetPosition());
        EXPECT_EQ(7, logger.Open("C:\\log.txt", CFile::modeCreate | CFile::modeWrite));
        EXPECT_EQ(&duplicate, logger.Duplicate());
        EXPECT_EQ(12u, logger.Seek(-5, CFile::end));
        logger.SetLength(300);
        EXPECT_EQ(13u, logger.GetLength());
        EXPECT_EQ(1u, logger.Read(buffer, 4));
        EXPECT_EQ('r', buffer[0]);
        logger.Write("abc", 3);
        logger.LockRange(1, 2);
        logger.UnlockRange(3, 4);
        logger.Abort();
        logger.Flush();
        logger.Close();
        const std::vector<std::string> expected = {
            "GetPosition", "Open C:\\log.txt 4097", "Duplicate", "Seek -5 2", "SetLength 300",
            "GetLength",   "Read 4",               "Write abc", "LockRange 1 2", "UnlockRange 3 4",
            "Abort",       "Flush",                "Close"};
        EXPECT_EQ(expected, calls);

        // The path is the logger's own.
        logger.SetFilePath("D:\\own.log");
        // SetFilePath is not forwarded: the inner path stays empty and the call list does not
        // grow.
        EXPECT_EQ(logger.GetFilePath(), "D:\\own.log");
        EXPECT_EQ(inner->GetFilePath(), "");
        EXPECT_EQ(expected.size(), calls.size());
        EXPECT_EQ(0, destroyed);
    }
    // Leaving the scope destroys the logger, which deleted the inner file exactly once.
    EXPECT_EQ(1, destroyed);
}

// The logger returns the writer that was current when it was built. A MAKEINTRESOURCEA id is
// loaded as a string resource, while a nullptr text becomes empty. Neither building nor destroying
// a logger calls the inner file, yet both inner files are deleted. A null inner file throws.
TEST(FileLogger, KeepsTheCurrentWriterTheValueAndTheText)
{
    std::vector<std::string> calls;
    int destroyed = 0;
    CCsvEventLogWriter writer;
    CEventLogWriter* previous = SetCurrentEventLogWriter(&writer);
    {
        CFileLogger fromResource(new CRecordingFile(calls, destroyed), 7, MAKEINTRESOURCEA(IDS_TEST_FIRST));
        EXPECT_EQ(&writer, fromResource.GetEventLogWriter());
        EXPECT_EQ(7u, fromResource.GetValue());
        EXPECT_EQ(fromResource.GetText(), "First test text");
        CFileLogger withoutText(new CRecordingFile(calls, destroyed), 0, nullptr);
        EXPECT_EQ(withoutText.GetText(), "");
    }
    // Puts back the earlier writer so the rest of the process sees the same state as before.
    SetCurrentEventLogWriter(previous);
    EXPECT_EQ(2, destroyed);
    EXPECT_TRUE(calls.empty());
    EXPECT_THROW(CFileLogger(nullptr, 0, "x"), CInvalidArgException);
}

// The writer is a CEventLogWriter by MFC runtime class. A valid Write returns TRUE and leaves
// GetLastError at 0, and a zero category or zero id throws.
TEST(CsvEventLogWriter, ChecksItsArgumentsAndWritesNothing)
{
    CCsvEventLogWriter writer;
    EXPECT_TRUE(writer.IsKindOf(RUNTIME_CLASS(CEventLogWriter)));
    EXPECT_TRUE(writer.Write(EVENTLOG_INFORMATION_TYPE, 1, 2, nullptr, 0, nullptr, "one", "two", nullptr));
    EXPECT_EQ(0u, writer.GetLastError());
    EXPECT_THROW(writer.Write(EVENTLOG_INFORMATION_TYPE, 0, 2, nullptr, 0, nullptr, nullptr), CInvalidArgException);
    EXPECT_THROW(writer.Write(EVENTLOG_INFORMATION_TYPE, 1, 0, nullptr, 0, nullptr, nullptr), CInvalidArgException);
}

// The LogClass value is accepted both with and without the leading C. Either way the factory gives
// a writer that counts as static, and that writer is handed back to DeleteEventLogWriter.
TEST(CsvEventLogWriter, NoLogClassBuildsIt)
{
    for (const char* className : {"CCsvEventLogWriter", "CsvEventLogWriter"})
    {
        SCOPED_TRACE(className);
        EventLogTest::ScratchKey key(HKEY_CURRENT_USER, "Software\\MBusTests", "CsvWriter");
        key.Store().WriteDWORD("LogType", 31);
        key.Store().WriteString("LogClass", className);
        CEventLogWriter* writer = CreateEventLogWriter("CsvTest", 1, &key.Store(), false);
        EXPECT_TRUE(IsStaticEventLogWriter(writer));
        DeleteEventLogWriter(writer, false);
    }
}
