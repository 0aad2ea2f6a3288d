// Sole owner of the trace log's C run-time file handle: opened for appending in text
// mode, shared for reading and writing with other processes.
#pragma once

#include <windows.h>

class CTraceFileHandle
{
public:
    static constexpr int Closed = -1;

    CTraceFileHandle() = default;
    ~CTraceFileHandle() { Close(); }
    CTraceFileHandle(const CTraceFileHandle&) = delete;
    CTraceFileHandle& operator=(const CTraceFileHandle&) = delete;

    // Opens (creating a missing file) unless open; false when that fails.
    bool Open(LPCSTR path);
    void Close();
    bool IsOpen() const { return m_handle != Closed; }
    // The file's length; -1 when it cannot be read.
    long long GetLength() const;
    // One write of the text's bytes without its terminator; failures are ignored.
    void WriteText(LPCSTR text) const;

private:
    int m_handle = Closed;
};
