// The version resource of a module file: the fixed file information and the string
// values of the file's first translation. The resource is read on the first request
// and freed on the last release.
#pragma once

#include "foundation/mixins/Requestable.h"
#include "platform/String.h"

#include <windows.h>

#include <vector>

class CVersionInfo : public CRequestable
{
public:
    explicit CVersionInfo(HMODULE module);
    explicit CVersionInfo(LPCSTR fileName);
    ~CVersionInfo() override;

    // Not while requested (CInvalidArgException).
    void SetModule(HMODULE module);
    void SetFileName(LPCSTR fileName);
    void ClearModule();
    const CString& GetFileName() const { return m_fileName; }

    // The Win32 error of the last failed load.
    DWORD GetLastError() const { return m_lastError; }

    // These need the data loaded (a request held by the caller).
    bool QueryValue(LPCSTR subBlock, void** value, UINT* length);
    bool GetFixedFileInfo(VS_FIXEDFILEINFO** info);
    // The first translation: language in the low word, code page in the high word.
    bool GetTranslation(DWORD& translation);
    bool GetStringValue(LPCSTR name, CString& value);

    // Request, read and release by themselves.
    bool GetString(LPCSTR name, CString& value);
    bool GetFileDescription(CString& value);
    bool GetLegalCopyright(CString& value);
    // "major.minor(2 digits).build.revision", e.g. 2.01.432.0.
    bool GetFileVersion(CString& value);

protected:
    bool OnFirstRequest() override;
    void OnLastRelease() override;

private:
    CString m_fileName;
    std::vector<BYTE> m_data; // present exactly while requested
    DWORD m_lastError = 0;
};
