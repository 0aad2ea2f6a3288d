/*
 * Takes the program file's path and name once, under a lock, and builds the per-program settings
 * store from that name. Both getters lock and then fill the cache on first use. The open methods
 * only build store objects, so a program without settings still gets a store, whose Exists reports
 * false.
 */
#include "foundation/settings/ModuleSettingsLocator.h"

#include "foundation/settings/Registry.h"
#include "foundation/sync/SynCriticalSectionLock.h"
#include "foundation/text/PathFunctions.h"
#include "platform/InvalidArgException.h"

CString CModuleSettingsLocator::GetModulePath()
{
    CSynCriticalSectionLock lock(&m_lock);
    EnsureCached();
    return m_modulePath;
}

CString CModuleSettingsLocator::GetModuleName()
{
    CSynCriticalSectionLock lock(&m_lock);
    EnsureCached();
    return m_moduleName;
}

std::unique_ptr<CAbstractRegistry> CModuleSettingsLocator::OpenModuleSettings()
{
    const CString name = GetModuleName();
    return CRegistry(HKEY_LOCAL_MACHINE, SettingsRootPath).OpenSubKey(name);
}

std::unique_ptr<CAbstractRegistry> CModuleSettingsLocator::OpenModuleSettingsSubKey(LPCSTR name)
{
    return OpenModuleSettings()->OpenSubKey(name);
}

CModuleSettingsLocator& CModuleSettingsLocator::GetInstance()
{
    static CModuleSettingsLocator locator;
    return locator;
}

DWORD CModuleSettingsLocator::ReadModuleFileName(char* buffer, DWORD size)
{
    return GetModuleFileNameA(nullptr, buffer, size);
}

void CModuleSettingsLocator::EnsureCached()
{
    // A non-empty path marks the cache as filled; the path and the name are stored together at the
    // end, so a raised exception leaves the cache empty for the next call.
    if (!m_modulePath.IsEmpty())
        return;
    CString path;
    const DWORD length = ReadModuleFileName(path.GetBuffer(ModulePathBufferChars), ModulePathBufferChars);
    // A length of 0 means the call failed; a length equal to the buffer size means the path was
    // cut, for example 260 with MAX_PATH.
    EnsureArgument(length != 0 && length < ModulePathBufferChars);
    path.ReleaseBuffer(static_cast<int>(length));
    CString name = path;
    StripPath(name);
    m_modulePath = path;
    m_moduleName = name;
}
