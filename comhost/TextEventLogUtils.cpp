#include "comhost/TextEventLogUtils.h"

#include <vector>

namespace
{
// FormatMessage knows the inserts %1 to %99.
constexpr size_t MaxMessageInserts = 99;

struct EventTypeName
{
    WORD type;
    const char* name;
};

constexpr EventTypeName EventTypeNames[] = {
    {EVENTLOG_SUCCESS, "Success"},
    {EVENTLOG_ERROR_TYPE, "Error"},
    {EVENTLOG_WARNING_TYPE, "Warning"},
    {EVENTLOG_INFORMATION_TYPE, "Information"},
    {EVENTLOG_AUDIT_SUCCESS, "Success audit"},
    {EVENTLOG_AUDIT_FAILURE, "Failure audit"},
};

// The message of the module on one line: the width flag turns the message's own line
// ends into nothing, so a log line stays one line.
bool FormatModuleMessage(DWORD flags, HMODULE module, DWORD messageId, DWORD bufferSize, va_list* arguments,
                         CString& text)
{
    text.Empty();
    if (module == nullptr)
        return false;
    std::vector<char> buffer(bufferSize, '\0');
    const DWORD length = ::FormatMessageA(flags | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_MAX_WIDTH_MASK, module,
                                          messageId, 0, buffer.data(), bufferSize, arguments);
    if (length == 0)
        return false;
    text = CString(buffer.data());
    return true;
}
}

bool CTextEventLogUtils::GetEventTypeName(WORD type, CString& text)
{
    for (const EventTypeName& entry : EventTypeNames)
        if (entry.type == type)
        {
            text = entry.name;
            return true;
        }
    return false;
}

BOOL CTextEventLogUtils::FormatData(DWORD dataSize, const void* data, CString& text)
{
    text.Empty();
    const auto* bytes = static_cast<const BYTE*>(data);
    for (DWORD index = 0; bytes != nullptr && index < dataSize; ++index)
    {
        CString byteText;
        byteText.Format(index == 0 ? "%02x" : " %02x", bytes[index]);
        text += byteText;
    }
    return TRUE;
}

bool CTextEventLogUtils::FormatCategory(WORD category, HMODULE module, CString& text)
{
    return FormatModuleMessage(FORMAT_MESSAGE_IGNORE_INSERTS, module, category, CategoryTextSize, nullptr, text);
}

bool CTextEventLogUtils::FormatEventMessage(DWORD eventId, WORD stringCount, const LPCSTR* strings, HMODULE module,
                                            CString& text)
{
    // A message may name more inserts than the event carries: missing ones read as empty
    // texts rather than as whatever lies beyond the array.
    std::vector<DWORD_PTR> arguments(MaxMessageInserts, reinterpret_cast<DWORD_PTR>(""));
    for (WORD index = 0; index < stringCount && strings != nullptr; ++index)
        arguments[index] = reinterpret_cast<DWORD_PTR>(strings[index] != nullptr ? strings[index] : "");
    return FormatModuleMessage(FORMAT_MESSAGE_ARGUMENT_ARRAY, module, eventId, EventTextSize,
                               reinterpret_cast<va_list*>(arguments.data()), text);
}

BOOL CTextEventLogUtils::FormatUserSid(PSID userSid, CString& text)
{
    (void)userSid;
    text.Empty();
    return TRUE;
}
