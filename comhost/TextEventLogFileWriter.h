// Writes each event as one tab-separated line to a size-capped text file:
// type, type name, category, category text, event code (id AND 0xFFFF), event text,
// SID text, hex data, then every insert string.
#pragma once

#include "comhost/TextEventLogFileWriterConfig.h"
#include "comhost/TextEventLogWriterBase.h"
#include "foundation/text/LogFile.h"

class CTextEventLogFileWriter : public CTextEventLogWriterBase, public CTextEventLogFileWriterConfig
{
    DECLARE_DYNAMIC(CTextEventLogFileWriter)

public:
    // The writer settings, then FileName and MaxSizeKB.
    void Load(CAbstractRegistry* store) override;
    void Save(CAbstractRegistry* store) override;

    // Fixes the file name (the default one when empty) and the cap; TRUE.
    BOOL Open(LPCSTR serverName) override;
    BOOL Close() override;

    // The module whose folder holds the default file (the program's resource instance,
    // set when the module opens its event log); NULL means the program file.
    static void SetDefaultModule(HMODULE module);
    static HMODULE GetDefaultModule();

protected:
    BOOL Output(WORD type, WORD category, DWORD eventId, PSID userSid, DWORD dataSize, const void* data,
                WORD stringCount, const LPCSTR* strings, LPCSTR typeName, LPCSTR categoryText, LPCSTR eventText,
                LPCSTR dataText, LPCSTR sidText) override;

    CLogFile& GetLogFile() { return m_logFile; }

private:
    CLogFile m_logFile;
};
