// Finds the per-program settings key HKEY_LOCAL_MACHINE\SOFTWARE\ModuleSettings\<program
// file name>. The program's path and name are taken once and cached.
#pragma once

#include "foundation/settings/AbstractRegistry.h"
#include "foundation/sync/SynCriticalSection.h"

#include <memory>

class CModuleSettingsLocator
{
public:
    static constexpr const char* SettingsRootPath = "SOFTWARE\\ModuleSettings";
    static constexpr DWORD ModulePathBufferChars = MAX_PATH;

    CModuleSettingsLocator() = default;
    virtual ~CModuleSettingsLocator() = default;

    CModuleSettingsLocator(const CModuleSettingsLocator&) = delete;
    CModuleSettingsLocator& operator=(const CModuleSettingsLocator&) = delete;

    // The program file's full path; a path that does not fit the buffer (and would be
    // cut) raises CInvalidArgException, so no key is ever opened for a cut name.
    CString GetModulePath();
    // The program file's name with its extension.
    CString GetModuleName();

    // New stores the caller owns.
    std::unique_ptr<CAbstractRegistry> OpenModuleSettings();
    std::unique_ptr<CAbstractRegistry> OpenModuleSettingsSubKey(LPCSTR name);

    // The process's locator.
    static CModuleSettingsLocator& GetInstance();

protected:
    // GetModuleFileNameA of the program into the buffer: the characters copied, equal
    // to size when the path was cut.
    virtual DWORD ReadModuleFileName(char* buffer, DWORD size);

private:
    void EnsureCached();

    CSynCriticalSection m_lock;
    CString m_modulePath;
    CString m_moduleName;
};
