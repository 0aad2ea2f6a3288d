// A file that hands every operation to an inner file it owns, so that a logger can be
// put in front of any file object. It keeps the event-log writer that was current when
// it was built, a value and a text for that purpose; it reads none of them itself.
#pragma once

#include "platform/File.h"
#include "platform/String.h"

#include <memory>

class CEventLogWriter;

class CFileLogger : public CFile
{
    DECLARE_DYNAMIC(CFileLogger)

public:
    // inner: taken over (NULL raises CInvalidArgException); text: a text, a
    // string-resource id below 0x10000, or NULL (empty).
    CFileLogger(CFile* inner, DWORD value, LPCSTR text);
    ~CFileLogger() override;

    CFile* GetInnerFile() const { return m_inner.get(); }
    CEventLogWriter* GetEventLogWriter() const { return m_writer; }
    DWORD GetValue() const { return m_value; }
    const CString& GetText() const { return m_text; }

    // The logger's own path; every other operation is the inner file's.
    void SetFilePath(const char* newName) override;
    ULONGLONG GetPosition() const override;
    BOOL Open(const char* fileName, UINT openFlags) override;
    CFile* Duplicate() const override;
    ULONGLONG Seek(LONGLONG offset, UINT from) override;
    void SetLength(ULONGLONG newLength) override;
    ULONGLONG GetLength() const override;
    UINT Read(void* buffer, UINT count) override;
    void Write(const void* buffer, UINT count) override;
    void LockRange(ULONGLONG position, ULONGLONG count) override;
    void UnlockRange(ULONGLONG position, ULONGLONG count) override;
    void Abort() noexcept override;
    void Flush() override;
    void Close() override;

private:
    std::unique_ptr<CFile> m_inner;
    CEventLogWriter* m_writer;
    DWORD m_value;
    CString m_text;
};
