/*
 * Implements the single trace log: Write filters by level, takes the trace-file lock, opens or
 * rotates the file, and writes a text or frame line followed by a hex dump. The file handle and
 * the closed-for-good marker are used under the trace-file lock, which SetFilePath and GetFilePath
 * also take for the path. The level, size and file count are atomics read without the lock.
 * WriteTrace forwards every entry to the one instance.
 */
#include "mbus/trace/TraceLog.h"

#include "foundation/sync/SynCriticalSectionLock.h"
#include "foundation/time/TimeSource.h"
#include "mbus/comm/MBusLocks.h"
#include "mbus/master/MBusChannelExchange.h"
#include "mbus/master/MBusDeviceExchange.h"
#include "mbus/trace/TraceFileRotation.h"

#include <cstdio>

namespace
{
constexpr char SentArrow[] = " -> ";
constexpr char ReceivedArrow[] = " <- ";
constexpr char DumpIndent[] = "        ";
constexpr int YearsPerCentury = 100;

// The record-index entry at which a marked dump starts: the first of the telegram just
// indexed (the telegram counter has moved two past it), else the last one.
size_t FirstMarkEntry(const CMBusDeviceExchange& device)
{
    // With telegramCounter 7, the first entry whose telegram is 5 is sought.
    const int telegram = static_cast<int>(device.telegramCounter) - 2;
    for (size_t i = 0; i < device.recordIndex.size(); ++i)
    {
        if (device.recordIndex[i].telegram == telegram)
            return i;
    }
    // WriteDump calls this only with a non-empty index, so size minus one is a valid entry.
    return device.recordIndex.size() - 1;
}
} // namespace

CTraceLog& CTraceLog::GetInstance()
{
    static CTraceLog instance;
    return instance;
}

void CTraceLog::SetFilePath(const CString& path)
{
    CSynCriticalSectionLock lock(GetTraceFileLock(), true);
    m_path = path;
}

CString CTraceLog::GetFilePath() const
{
    CSynCriticalSectionLock lock(GetTraceFileLock(), true);
    return m_path;
}

CString CTraceLog::MakeTimeStamp()
{
    const FILETIME now = CTimeSource::GetInstance().ReadSystemTime();
    SYSTEMTIME utc = {};
    SYSTEMTIME local = {};
    FileTimeToSystemTime(&now, &utc);
    // If the conversion to local time fails, the UTC time is stamped instead.
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        local = utc;
    CString stamp;
    stamp.Format("%02u-%02u-%02u %02u:%02u:%02u.%03d [%d]", static_cast<unsigned>(local.wYear % YearsPerCentury),
                 local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond,
                 static_cast<int>(local.wMilliseconds), static_cast<int>(GetCurrentThreadId()));
    return stamp;
}

bool CTraceLog::OpenFile()
{
    // Reached only from Write, under the trace-file lock; a file that is already open stays open.
    return m_file.Open(m_path);
}

void CTraceLog::CloseFile()
{
    CSynCriticalSectionLock lock(GetTraceFileLock(), true);
    m_file.Close();
}

void CTraceLog::CloseFileForGood()
{
    CSynCriticalSection* traceFileLock = GetTraceFileLock();
    CSynCriticalSectionLock lock(traceFileLock, true);
    m_file.Close();
    m_closedUnder = traceFileLock;
}

void CTraceLog::Write(const CMBusChannelExchange* channel, const CMBusDeviceExchange* device, const BYTE* bytes,
                      int count, int direction, LPCSTR text, int level)
{
    const CString channelName = channel != nullptr ? channel->GetTraceName() : CString();
    const CString deviceName = device != nullptr ? device->GetTraceName() : CString();
    if (m_level < level)
        return;
    CSynCriticalSection* traceFileLock = GetTraceFileLock();
    if (traceFileLock == nullptr)
        return;
    CSynCriticalSectionLock lock(traceFileLock);
    // Closed for good under this lock, or the lock was deleted (and perhaps made anew)
    // while this entry waited for it.
    if (m_closedUnder.load() == traceFileLock || GetTraceFileLock() != traceFileLock)
        return;
    if (!OpenFile())
        return;
    const long long length = m_file.GetLength();
    // The size is compared in whole MiB: with m_maxSize 10, a file of 10485760 bytes or more is
    // rotated. A failed length read (-1) never rotates.
    if (length >= 0 && length / TraceFileSizeUnit >= m_maxSize)
    {
        // The file is closed before rotation renames it, and is then reopened, which creates a new
        // empty log.
        m_file.Close();
        RotateTraceFiles(m_path, m_numFiles);
        if (!OpenFile())
            return;
    }

    const CString stamp = MakeTimeStamp();
    const char* arrow = direction == TraceDirectionSent ? SentArrow : ReceivedArrow;
    if (text != nullptr)
    {
        m_file.WriteText(stamp);
        m_file.WriteText(" - ");
        m_file.WriteText(text);
        m_file.WriteText("\n");
    }
    else
    {
        // The names are cut where the line buffer ends.
        char line[LineBufferSize];
        // Stamp, arrow, then "channel.device"; with neither a channel nor a device, only "."
        // follows the arrow.
        std::snprintf(line, sizeof(line), "%s%s%s.%s", stamp.GetString(), arrow, channelName.GetString(),
                      deviceName.GetString());
        m_file.WriteText(line);
        m_file.WriteText("\n");
    }

    if (count <= 0 || bytes == nullptr)
        return;
    // At the records level the dump needs a device for its record marks and is skipped without
    // one; other levels dump without marks.
    if (level == TraceLevelRecords)
    {
        if (device != nullptr)
            WriteDump(bytes, count, arrow, device);
    }
    else
        WriteDump(bytes, count, arrow, nullptr);
}

void CTraceLog::WriteDump(const BYTE* bytes, int count, LPCSTR arrow, const CMBusDeviceExchange* markedBy)
{
    const std::vector<CMBusRecordIndexEntry>* entries = markedBy != nullptr ? &markedBy->recordIndex : nullptr;
    const bool marked = entries != nullptr && !entries->empty();
    // current walks the record index in step with the bytes, starting at the first entry of the
    // latest telegram.
    size_t current = marked ? FirstMarkEntry(*markedBy) : 0;
    for (int start = 0; start < count; start += BytesPerDumpLine)
    {
        CString line = DumpIndent;
        line += arrow;
        for (int i = start; i < count && i < start + BytesPerDumpLine; ++i)
        {
            char separator = ' ';
            // A mark before the byte that begins the next record.
            if (marked && static_cast<int>((*entries)[current].offset) - 1 == i)
            {
                separator = '|';
                // current stays on the last entry once it gets there, so reads never go past the
                // index.
                if (current + 1 < entries->size())
                    ++current;
            }
            // Each byte takes two lowercase hex digits and a separator, so a full line has 16 × 3
            // = 48 characters after the indent and arrow.
            line.AppendFormat("%02x%c", bytes[i], separator);
        }
        line += "\n";
        m_file.WriteText(line);
    }
}

void WriteTrace(const CMBusChannelExchange* channel, const CMBusDeviceExchange* device, const BYTE* bytes, int count,
                int direction, LPCSTR text, int level)
{
    CTraceLog::GetInstance().Write(channel, device, bytes, count, direction, text, level);
}
