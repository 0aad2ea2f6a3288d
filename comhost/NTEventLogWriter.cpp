/*
 * Implements the writer that holds one event source handle. Open registers it, WriteStrings
 * reports through it, and Close or the destructor deregisters it. Each system call is followed at
 * once by storing GetLastError, so GetLastError reports that call's code. The three calls go
 * through virtual wrappers, and the report and deregister wrappers refuse a NULL handle with
 * ERROR_INVALID_HANDLE.
 */
#include "comhost/NTEventLogWriter.h"

IMPLEMENT_DYNAMIC(CNTEventLogWriter, CEventLogWriter)

CNTEventLogWriter::~CNTEventLogWriter()
{
    // The qualified call runs this class's Close directly rather than through virtual dispatch,
    // which matters during destruction.
    if (IsOpen())
        CNTEventLogWriter::Close();
}

BOOL CNTEventLogWriter::Open(LPCSTR serverName)
{
    m_eventSource = CallRegisterEventSource(serverName, GetSourceName());
    // A failed registration leaves the handle NULL, so IsOpen stays false and later writes fail in
    // CallReportEvent.
    m_lastError = ::GetLastError();
    return m_eventSource != nullptr;
}

BOOL CNTEventLogWriter::Close()
{
    const BOOL closed = CallDeregisterEventSource(m_eventSource);
    m_lastError = ::GetLastError();
    // On failure the handle is kept and IsOpen stays true.
    if (closed)
        m_eventSource = nullptr;
    return closed;
}

DWORD CNTEventLogWriter::GetLastError()
{
    return m_lastError;
}

BOOL CNTEventLogWriter::WriteStrings(WORD type, WORD category, DWORD eventId, PSID userSid, DWORD dataSize,
                                     const void* data, WORD stringCount, const LPCSTR* strings)
{
    // The base sees every event before the filter. A disabled event gives TRUE without touching
    // the last error.
    CEventLogWriter::WriteStrings(type, category, eventId, userSid, dataSize, data, stringCount, strings);
    if (!IsEventEnabled(type, category, eventId))
        return TRUE;
    const BOOL written =
        CallReportEvent(m_eventSource, type, category, eventId, userSid, stringCount, dataSize, strings, data);
    m_lastError = ::GetLastError();
    return written;
}

HANDLE CNTEventLogWriter::CallRegisterEventSource(LPCSTR serverName, LPCSTR sourceName)
{
    return ::RegisterEventSourceA(serverName, sourceName);
}

BOOL CNTEventLogWriter::CallReportEvent(HANDLE eventSource, WORD type, WORD category, DWORD eventId, PSID userSid,
                                        WORD stringCount, DWORD dataSize, const LPCSTR* strings, const void* data)
{
    if (eventSource == nullptr)
    {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return ::ReportEventA(eventSource, type, category, eventId, userSid, stringCount, dataSize,
                          const_cast<LPCSTR*>(strings), const_cast<void*>(data));
}

BOOL CNTEventLogWriter::CallDeregisterEventSource(HANDLE eventSource)
{
    if (eventSource == nullptr)
    {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return ::DeregisterEventSource(eventSource);
}
