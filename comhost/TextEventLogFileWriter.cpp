/*
 * Implements the text writer that appends each event as one tab-separated line to a CLogFile. Load
 * and Save chain the general writer settings with the file settings. Open applies the file name
 * and size cap to the log file before any output. Output then builds the line from the texts the
 * base class formatted. The default module is shared by all instances.
 */
#include "comhost/TextEventLogFileWriter.h"

#include "foundation/text/PathFunctions.h"

#include <atomic>

IMPLEMENT_DYNAMIC(CTextEventLogFileWriter, CTextEventLogWriterBase)

namespace
{
constexpr char LogFileExtension[] = ".log";
// Only the code part of an event id goes into the line.
constexpr DWORD EventCodeMask = 0xFFFF;

// Atomic, so setting and reading it need no lock.
std::atomic<HMODULE> defaultModule{nullptr};

// One event is one line of tab-separated fields: line ends and tabs inside a field (an
// insert such as an error description, and the message text it lands in) become blanks.
CString FieldText(LPCSTR text)
{
    CString field(text != nullptr ? text : "");
    // For example "a\tb\r\n" becomes "a b  ", keeping the field on one line.
    for (char separator : {'\r', '\n', '\t'})
        field.Replace(separator, ' ');
    return field;
}
}

void CTextEventLogFileWriter::SetDefaultModule(HMODULE module)
{
    defaultModule = module;
}

HMODULE CTextEventLogFileWriter::GetDefaultModule()
{
    return defaultModule;
}

void CTextEventLogFileWriter::Load(CAbstractRegistry* store)
{
    CEventLogWriterConfig::Load(store);
    CTextEventLogFileWriterConfig::Load(store);
}

void CTextEventLogFileWriter::Save(CAbstractRegistry* store)
{
    CEventLogWriterConfig::Save(store);
    CTextEventLogFileWriterConfig::Save(store);
}

BOOL CTextEventLogFileWriter::Open(LPCSTR serverName)
{
    (void)serverName;
    // With no configured name, a default is built from the default module's path and the source
    // name, then stored back so that GetFileName and later opens see it.
    if (GetFileName().IsEmpty())
    {
        char modulePath[MAX_PATH] = {};
        ::GetModuleFileNameA(GetDefaultModule(), modulePath, MAX_PATH);
        SetFileName(SetPathFileName(SetPathExtension(modulePath, LogFileExtension, true), GetSourceName()));
    }
    m_logFile.SetFileName(GetFileName());
    // A MaxSizeKB of 0 leaves the log file's own cap in place.
    if (GetMaxSizeKB() != 0)
        m_logFile.SetMaxSizeKB(GetMaxSizeKB());
    return TRUE;
}

BOOL CTextEventLogFileWriter::Close()
{
    return TRUE;
}

BOOL CTextEventLogFileWriter::Output(WORD type, WORD category, DWORD eventId, PSID, DWORD, const void*,
                                     WORD stringCount, const LPCSTR* strings, LPCSTR typeName, LPCSTR categoryText,
                                     LPCSTR eventText, LPCSTR dataText, LPCSTR sidText)
{
    CString line;
    // Type, category and masked code are decimal; for example, event id 0xC0000064 gives 100. Only
    // the category and event texts pass through FieldText. The type name comes from a fixed table,
    // and the SID and hex data texts hold no tabs or line ends.
    line.Format("%u\t%s\t%u\t%s\t%u\t%s\t%s\t%s", static_cast<unsigned>(type), typeName,
                static_cast<unsigned>(category), static_cast<LPCSTR>(FieldText(categoryText)),
                static_cast<unsigned>(eventId & EventCodeMask), static_cast<LPCSTR>(FieldText(eventText)), sidText,
                dataText);
    // Each insert string adds one more field, flattened like the texts; a NULL insert becomes an
    // empty field.
    for (WORD index = 0; index < stringCount; ++index)
    {
        line += '\t';
        line += FieldText(strings[index]);
    }
    // FALSE when the log file refuses the line.
    return m_logFile.Write(line) ? TRUE : FALSE;
}
