// The writer into the Windows event log: RegisterEventSourceA at Open, ReportEventA per
// event, DeregisterEventSource at Close or destruction. The three calls go through
// protected virtuals so that tests can watch them.
#pragma once

#include "comhost/EventLogWriter.h"

class CNTEventLogWriter : public CEventLogWriter
{
    DECLARE_DYNAMIC(CNTEventLogWriter)

public:
    CNTEventLogWriter() = default;
    ~CNTEventLogWriter() override;

    BOOL Close() override;
    // The error of the last system call, also after a success.
    DWORD GetLastError() override;
    BOOL Open(LPCSTR serverName) override;
    // FALSE when there is no event source; an unknown type is passed on as it is.
    BOOL WriteStrings(WORD type, WORD category, DWORD eventId, PSID userSid, DWORD dataSize, const void* data,
                      WORD stringCount, const LPCSTR* strings) override;

    virtual bool IsOpen() const { return m_eventSource != nullptr; }

protected:
    virtual HANDLE CallRegisterEventSource(LPCSTR serverName, LPCSTR sourceName);
    virtual BOOL CallReportEvent(HANDLE eventSource, WORD type, WORD category, DWORD eventId, PSID userSid,
                                 WORD stringCount, DWORD dataSize, const LPCSTR* strings, const void* data);
    virtual BOOL CallDeregisterEventSource(HANDLE eventSource);

private:
    HANDLE m_eventSource = nullptr;
    DWORD m_lastError = 0;
};
