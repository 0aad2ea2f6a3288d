// Base of the writers that turn an event into text: formats every part and hands them
// to Output, which each text writer supplies.
#pragma once

#include "comhost/EventLogWriter.h"
#include "comhost/TextEventLogUtils.h"

class CTextEventLogWriterBase : public CEventLogWriter, public CTextEventLogUtils
{
    DECLARE_DYNAMIC(CTextEventLogWriterBase)

public:
    // FALSE without output for an event type that has no name.
    BOOL WriteStrings(WORD type, WORD category, DWORD eventId, PSID userSid, DWORD dataSize, const void* data,
                      WORD stringCount, const LPCSTR* strings) override;

protected:
    virtual BOOL Output(WORD type, WORD category, DWORD eventId, PSID userSid, DWORD dataSize, const void* data,
                        WORD stringCount, const LPCSTR* strings, LPCSTR typeName, LPCSTR categoryText,
                        LPCSTR eventText, LPCSTR dataText, LPCSTR sidText) = 0;
};
