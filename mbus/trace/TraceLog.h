// The M-Bus driver's diagnostic log file. Every part of the driver reports through
// WriteTrace with a level; entries above TraceFileLevel are dropped. An entry is a text
// line or a frame line (channel and device names), followed by a hex dump of its bytes.
// At TraceFileMaxSize MiB the file is rotated into numbered copies, of which
// NumTraceFiles remain. The file stays open between entries; the trace-file closer
// thread closes it now and then, and the next entry opens it again.
//
// Everything from the open to the last dump line runs inside the trace-file lock
// (InitializeMBusLocks); without that lock entries are dropped.
#pragma once

#include "mbus/trace/TraceFileHandle.h"
#include "platform/String.h"

#include <windows.h>

#include <atomic>

class CMBusChannelExchange;
class CMBusDeviceExchange;
class CSynCriticalSection;
struct CMBusRecordIndexEntry;

inline constexpr int TraceDirectionSent = 1;
inline constexpr int TraceDirectionReceived = 0;
// Levels used by the driver.
inline constexpr int TraceLevelInfo = 0;     // start, stop, configuration, time-outs
inline constexpr int TraceLevelLink = 1;     // link events, frames sent and received
inline constexpr int TraceLevelRecords = 2;  // indexed answers with record marks

inline constexpr char TraceFileName[] = "Vexmor.LOG";
inline constexpr int DefaultTraceFileLevel = 0;
inline constexpr int DefaultTraceFileMaxSize = 10; // MiB
inline constexpr int DefaultNumTraceFiles = 1;
inline constexpr long long TraceFileSizeUnit = 1048576; // bytes per MiB

class CTraceLog
{
public:
    // A frame line is built in a buffer of this size.
    static constexpr int LineBufferSize = 128;
    static constexpr int BytesPerDumpLine = 16;

    static CTraceLog& GetInstance();

    void SetFilePath(const CString& path);
    CString GetFilePath() const;
    void SetLevel(int level) { m_level = level; }
    int GetLevel() const { return m_level; }
    void SetMaxSize(int mebibytes) { m_maxSize = mebibytes; }
    int GetMaxSize() const { return m_maxSize; }
    void SetNumFiles(int count) { m_numFiles = count; }
    int GetNumFiles() const { return m_numFiles; }

    void Write(const CMBusChannelExchange* channel, const CMBusDeviceExchange* device, const BYTE* bytes, int count,
               int direction, LPCSTR text, int level);
    // Closes the file when open, under the trace-file lock.
    void CloseFile();
    // The last close before the trace-file lock is deleted: an entry that fetched that
    // lock before and enters it after this close is dropped, so no handle stays open
    // without a closer. Entries under the next lock are written again.
    void CloseFileForGood();
    bool IsFileOpen() const { return m_file.IsOpen(); }

    // "yy-mm-dd hh:mm:ss.mmm [thread]" of the local time.
    static CString MakeTimeStamp();

private:
    CTraceLog() = default;

    bool OpenFile();
    void WriteDump(const BYTE* bytes, int count, LPCSTR arrow, const CMBusDeviceExchange* markedBy);

    CString m_path;
    CTraceFileHandle m_file;
    // The trace-file lock under which the file was closed for good; set and compared
    // under that lock.
    std::atomic<const CSynCriticalSection*> m_closedUnder{nullptr};
    std::atomic<int> m_level{DefaultTraceFileLevel};
    std::atomic<int> m_maxSize{DefaultTraceFileMaxSize};
    std::atomic<int> m_numFiles{DefaultNumTraceFiles};
};

// The entry point of every trace entry: channel and device or NULL, the bytes to dump,
// TraceDirectionSent or another value for received, a text (NULL for a frame line) and
// the level.
void WriteTrace(const CMBusChannelExchange* channel, const CMBusDeviceExchange* device, const BYTE* bytes, int count,
                int direction, LPCSTR text, int level);
