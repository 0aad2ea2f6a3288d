// Settings of the text file writer: "FileName" (string; empty means
// <program folder>\<source name>.log) and "MaxSizeKB" (DWORD; 0 keeps the log file's cap).
#pragma once

#include "foundation/text/LogFile.h"
#include "foundation/mixins/Registrable.h"
#include "platform/String.h"

class CTextEventLogFileWriterConfig : public virtual CRegistrable
{
public:
    static constexpr DWORD DefaultMaxSizeKB = CLogFile::DefaultMaxSize >> 10;

    void Load(CAbstractRegistry* store) override;
    void Save(CAbstractRegistry* store) override;

    const CString& GetFileName() const { return m_fileName; }
    void SetFileName(LPCSTR fileName) { m_fileName = fileName != nullptr ? fileName : ""; }
    DWORD GetMaxSizeKB() const { return m_maxSizeKB; }
    void SetMaxSizeKB(DWORD kilobytes) { m_maxSizeKB = kilobytes; }

private:
    CString m_fileName;
    DWORD m_maxSizeKB = DefaultMaxSizeKB;
};
