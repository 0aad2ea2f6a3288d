// A text writer that formats every event and outputs nothing (exercises the formatting).
#pragma once

#include "comhost/TextEventLogWriterBase.h"

class CTextEventLogDebugWriter : public CTextEventLogWriterBase
{
    DECLARE_DYNAMIC(CTextEventLogDebugWriter)

public:
    BOOL Open(LPCSTR serverName) override;
    BOOL Close() override;

protected:
    BOOL Output(WORD type, WORD category, DWORD eventId, PSID userSid, DWORD dataSize, const void* data,
                WORD stringCount, const LPCSTR* strings, LPCSTR typeName, LPCSTR categoryText, LPCSTR eventText,
                LPCSTR dataText, LPCSTR sidText) override;
};
