/*
 * Implements the pipeline shared by the text writers: filter the event, name its type, format the
 * data, category, message and SID, then pass everything to the subclass's Output.
 */
#include "comhost/TextEventLogWriterBase.h"

IMPLEMENT_DYNAMIC(CTextEventLogWriterBase, CEventLogWriter)

BOOL CTextEventLogWriterBase::WriteStrings(WORD type, WORD category, DWORD eventId, PSID userSid, DWORD dataSize,
                                           const void* data, WORD stringCount, const LPCSTR* strings)
{
    CEventLogWriter::WriteStrings(type, category, eventId, userSid, dataSize, data, stringCount, strings);
    if (!IsEventEnabled(type, category, eventId))
        return TRUE;
    CString typeName;
    // An event type missing from the name table stops here, so Output never receives an unnamed
    // type.
    if (!GetEventTypeName(type, typeName))
        return FALSE;
    CString dataText;
    FormatData(dataSize, data, dataText);
    CString categoryText;
    // Formatting results are ignored: a missing category or message text simply reaches Output
    // empty.
    FormatCategory(category, GetCategoryModule(), categoryText);
    CString eventText;
    FormatEventMessage(eventId, stringCount, strings, GetEventModule(), eventText);
    CString sidText;
    FormatUserSid(userSid, sidText);
    return Output(type, category, eventId, userSid, dataSize, data, stringCount, strings, typeName, categoryText,
                  eventText, dataText, sidText);
}
