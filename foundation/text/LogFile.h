// Append-only text log with a size cap: each Write adds one line "<time stamp>\t<text>"
// (CR LF). The file is opened and closed for every line, so others may read, rename or
// delete it meanwhile. Once the file has reached the cap, lines are dropped silently.
#pragma once

#include "foundation/sync/SynCriticalSection.h"
#include "platform/Object.h"
#include "platform/String.h"

#include <ctime>

class CLogFile : public virtual CObject
{
public:
    static constexpr DWORD DefaultMaxSize = 0x100000; // 1 MiB
    // Length of "YYYY/MM/DD hh:mm:ss.mmm".
    static constexpr int TimeStampLength = 23;
    // The formatting Write overloads build their line in a buffer of this many characters.
    static constexpr int LineBufferSize = 1024;

    CLogFile() = default;
    explicit CLogFile(LPCSTR fileName);
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // NULL leaves no name. Takes effect with the next Write; the old file stays.
    void SetFileName(LPCSTR fileName);
    // FALSE makes every Write succeed without writing.
    void SetEnabled(BOOL enabled);
    void SetMaxSize(DWORD bytes) { m_maxSize = bytes; }
    void SetMaxSizeKB(DWORD kilobytes) { m_maxSize = kilobytes << 10; }
    DWORD GetMaxSize() const { return m_maxSize; }
    DWORD GetMaxSizeKB() const { return m_maxSize >> 10; }

    // 0 when the file's status cannot be read (e.g. it does not exist).
    DWORD GetFileSize();
    bool Delete();
    CString GetTimeStamp();

    // TRUE also when the line was dropped (disabled, cap reached); FALSE when the file
    // could not be opened.
    bool Write(LPCSTR text);
    // "<text> <value>"; false without writing when the text exceeds 1012 characters.
    bool Write(LPCSTR text, DWORD value);
    // "<first> <second>"; false without writing when both exceed 1022 characters together.
    bool Write(LPCSTR first, LPCSTR second);

protected:
    // The present instant as seconds and milliseconds; a seam for tests.
    virtual void ReadClock(__time64_t& seconds, unsigned short& milliseconds);

private:
    CString GetFileNameLocked();

    bool m_hasName = false;
    CString m_fileName;
    BOOL m_enabled = TRUE;
    volatile DWORD m_maxSize = DefaultMaxSize;
    CSynCriticalSection m_lock;
};
