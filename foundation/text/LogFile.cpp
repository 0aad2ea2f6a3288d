/*
 * Appends time-stamped lines to a named file under a critical section that guards the name. Each
 * Write checks the enabled flag and the size cap, opens the file in append text mode, writes the
 * stamp, a tab, the text and a newline, and closes it again as the file pointer leaves scope.
 */
#include "foundation/text/LogFile.h"

#include "foundation/sync/SynCriticalSectionLock.h"

#include <sys/stat.h>
#include <sys/timeb.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace
{
struct CFileCloser
{
    // Lets unique_ptr close the stream on every return path of Write.
    void operator()(FILE* file) const { std::fclose(file); }
};
using CFilePtr = std::unique_ptr<FILE, CFileCloser>;
} // namespace

CLogFile::CLogFile(LPCSTR fileName)
{
    SetFileName(fileName);
}

void CLogFile::SetFileName(LPCSTR fileName)
{
    CSynCriticalSectionLock lock(&m_lock);
    // Records whether a NULL was given, which Write turns into a failure.
    m_hasName = fileName != nullptr;
    m_fileName = fileName;
}

void CLogFile::SetEnabled(BOOL enabled)
{
    CSynCriticalSectionLock lock(&m_lock);
    m_enabled = enabled;
}

CString CLogFile::GetFileNameLocked()
{
    CSynCriticalSectionLock lock(&m_lock);
    return m_fileName;
}

DWORD CLogFile::GetFileSize()
{
    // The name is copied under the lock, and the file's status is then read without holding it.
    const CString name = GetFileNameLocked();
    struct _stat64 status;
    if (name.IsEmpty() || _stat64(name, &status) != 0)
        return 0;
    return static_cast<DWORD>(status.st_size);
}

bool CLogFile::Delete()
{
    const CString name = GetFileNameLocked();
    // An empty name counts as failure without calling remove.
    return !name.IsEmpty() && std::remove(name) == 0;
}

void CLogFile::ReadClock(__time64_t& seconds, unsigned short& milliseconds)
{
    __timeb64 now;
    _ftime64_s(&now);
    seconds = now.time;
    milliseconds = now.millitm;
}

CString CLogFile::GetTimeStamp()
{
    __time64_t seconds = 0;
    unsigned short milliseconds = 0;
    ReadClock(seconds, milliseconds);
    struct tm local = {};
    _localtime64_s(&local, &seconds);
    char text[32];
    // strftime fills 19 characters and the millisecond part adds 4, giving TimeStampLength, 23,
    // inside the 32-byte buffer; e.g. 45 ms adds ".045".
    const size_t length = std::strftime(text, sizeof(text), "%Y/%m/%d %H:%M:%S", &local);
    std::snprintf(text + length, sizeof(text) - length, ".%03u", static_cast<unsigned>(milliseconds % 1000));
    return text;
}

bool CLogFile::Write(LPCSTR text)
{
    if (!m_enabled)
        return true;
    // Tested before the lock: two writers at the cap may both add a line.
    if (GetFileSize() >= m_maxSize)
        return true;

    CSynCriticalSectionLock lock(&m_lock);
    if (!m_hasName)
        return false;
    // "a+t" appends in text mode, so each "\n" reaches the file as CR LF.
    CFilePtr file(std::fopen(m_fileName, "a+t"));
    if (!file)
        return false;
    std::fputs(GetTimeStamp(), file.get());
    std::fputs("\t", file.get());
    std::fputs(text ? text : "", file.get());
    std::fputs("\n", file.get());
    return true;
}

bool CLogFile::Write(LPCSTR text, DWORD value)
{
    // 12 leaves room for the space, up to 10 digits of a DWORD and the NUL: 1012 + 1 + 10 + 1 =
    // 1024.
    if (text == nullptr || std::strlen(text) > LineBufferSize - 12)
        return false;
    char line[LineBufferSize];
    std::snprintf(line, sizeof(line), "%s %lu", text, static_cast<unsigned long>(value));
    return Write(line);
}

bool CLogFile::Write(LPCSTR first, LPCSTR second)
{
    // 2 covers the joining space and the NUL, e.g. texts of 1000 and 22 characters: 1000 + 22 + 1
    // + 1 = 1024.
    if (first == nullptr || second == nullptr || std::strlen(first) + std::strlen(second) > LineBufferSize - 2)
        return false;
    char line[LineBufferSize];
    std::snprintf(line, sizeof(line), "%s %s", first, second);
    return Write(line);
}
