/*
 * Loads the named library on the first request and frees it on the last release, keeping the
 * module handle and the load error for holders of a request.
 */
#include "foundation/library/Library.h"

#include "platform/InvalidArgException.h"

#include <cstring>

namespace
{
// A backslash, slash or drive colon anywhere in the name counts as a folder: "ADVAPI32" has none,
// "C:\x.dll" has one.
bool HasFolder(const char* name)
{
    return std::strpbrk(name, "\\/:") != nullptr;
}

HMODULE LoadNamedLibrary(const CString& name)
{
    if (HasFolder(name))
        return LoadLibraryA(name);
    return LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}
} // namespace

CLibrary::CLibrary(LPCSTR name) : CNamed(name)
{
}

CLibrary::~CLibrary()
{
    if (m_module == nullptr)
        return;
    OutputDebugStringA("CLibrary destroyed while loaded: freed\n");
    FreeLibrary(m_module);
    m_module = nullptr;
}

bool CLibrary::OnFirstRequest()
{
    const CString name = GetName();
    m_module = LoadNamedLibrary(name);
    if (m_module == nullptr)
    {
        // Read at once, before any other call can overwrite the thread's last error.
        m_lastError = GetLastError();
        return false;
    }
    m_lastError = 0;
    return true;
}

void CLibrary::OnLastRelease()
{
    Free();
}

void CLibrary::Free()
{
    // The field is cleared before FreeLibrary runs, so it no longer names the module even when the
    // free fails and raises.
    const HMODULE module = m_module;
    m_module = nullptr;
    EnsureArgument(FreeLibrary(module) != FALSE);
}
