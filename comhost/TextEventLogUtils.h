// Text forms of the parts of an event, for the text writers. No state.
#pragma once

#include "platform/String.h"

#include <windows.h>

class CTextEventLogUtils
{
public:
    // Buffer sizes of the message texts, in characters.
    static constexpr DWORD CategoryTextSize = 50;
    static constexpr DWORD EventTextSize = 1024;

    // "Success", "Error", "Warning", "Information", "Success audit", "Failure audit";
    // false with the text unchanged for any other type.
    static bool GetEventTypeName(WORD type, CString& text);
    // Lower-case hex bytes separated by single blanks; empty for size 0.
    static BOOL FormatData(DWORD dataSize, const void* data, CString& text);
    // The category's message in the module on one line; empty when there is none.
    static bool FormatCategory(WORD category, HMODULE module, CString& text);
    // The event's message with %1.. replaced by the strings, on one line; empty when
    // there is none or it does not fit.
    static bool FormatEventMessage(DWORD eventId, WORD stringCount, const LPCSTR* strings, HMODULE module,
                                   CString& text);
    // Always empty: user SIDs are not shown.
    static BOOL FormatUserSid(PSID userSid, CString& text);
};
