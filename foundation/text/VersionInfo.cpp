/*
 * Reads a file's version resource into a byte block on the first request and frees it on the last
 * release. Queries on the block go through VerQueryValueA. The file name may change only while no
 * request is held. The query methods need the block to be present. GetString and GetFileVersion
 * take a request themselves and give it back on every way out through CRequestRelease. A failed
 * load leaves its Win32 error in m_lastError.
 */
#include "foundation/text/VersionInfo.h"

#include "platform/InvalidArgException.h"

#include <cstring>
#include <new>

namespace
{
// Gives back a request on every way out of the scope.
class CRequestRelease
{
public:
    explicit CRequestRelease(CRequestable& object) : m_object(object) {}
    ~CRequestRelease() { m_object.Release(); }
    CRequestRelease(const CRequestRelease&) = delete;
    CRequestRelease& operator=(const CRequestRelease&) = delete;

private:
    CRequestable& m_object;
};
} // namespace

CVersionInfo::CVersionInfo(HMODULE module)
{
    SetModule(module);
}

CVersionInfo::CVersionInfo(LPCSTR fileName)
{
    SetFileName(fileName);
}

CVersionInfo::~CVersionInfo()
{
    // A destructor cannot raise; an owner that forgot to release only loses the block.
    if (IsRequested())
        OutputDebugStringA("CVersionInfo destroyed while requested\n");
}

void CVersionInfo::SetModule(HMODULE module)
{
    EnsureArgument(!IsRequested());
    char path[MAX_PATH] = {};
    GetModuleFileNameA(module, path, MAX_PATH);
    // A path that fills the buffer may be cut off without a terminator, so the last byte is forced
    // to NUL.
    path[MAX_PATH - 1] = '\0';
    m_fileName = path;
}

void CVersionInfo::SetFileName(LPCSTR fileName)
{
    EnsureArgument(!IsRequested());
    m_fileName = fileName;
}

void CVersionInfo::ClearModule()
{
    EnsureArgument(!IsRequested());
    m_fileName.Empty();
}

bool CVersionInfo::OnFirstRequest()
{
    DWORD handle = 0;
    // A size of 0 means the file has no readable version resource; the reason comes from
    // GetLastError.
    const DWORD size = GetFileVersionInfoSizeA(m_fileName, &handle);
    if (size == 0)
    {
        m_lastError = ::GetLastError();
        return false;
    }
    try
    {
        // A bad_alloc is turned into ERROR_OUTOFMEMORY, so the request fails instead of raising.
        m_data.assign(size, 0);
    }
    catch (const std::bad_alloc&)
    {
        m_lastError = ERROR_OUTOFMEMORY;
        return false;
    }
    if (!GetFileVersionInfoA(m_fileName, 0, size, m_data.data()))
    {
        m_lastError = ::GetLastError();
        // Swapping with an empty vector frees the memory, so no block stays behind a failed load.
        std::vector<BYTE>().swap(m_data);
        return false;
    }
    return true;
}

void CVersionInfo::OnLastRelease()
{
    std::vector<BYTE>().swap(m_data);
}

bool CVersionInfo::QueryValue(LPCSTR subBlock, void** value, UINT* length)
{
    EnsureArgument(!m_data.empty());
    return VerQueryValueA(m_data.data(), subBlock, value, length) != FALSE;
}

bool CVersionInfo::GetFixedFileInfo(VS_FIXEDFILEINFO** info)
{
    UINT length = 0;
    // The root block "\" is the VS_FIXEDFILEINFO. info points into m_data and stays valid only
    // while the request is held.
    return QueryValue("\\", reinterpret_cast<void**>(info), &length);
}

bool CVersionInfo::GetTranslation(DWORD& translation)
{
    void* table = nullptr;
    UINT length = 0;
    if (!QueryValue("\\VarFileInfo\\Translation", &table, &length))
        return false;
    // The table length is in bytes and must be whole DWORD entries. An empty table gives false,
    // and only the first entry is used.
    EnsureArgument(length % sizeof(DWORD) == 0);
    if (length == 0)
        return false;
    std::memcpy(&translation, table, sizeof(DWORD));
    return true;
}

bool CVersionInfo::GetStringValue(LPCSTR name, CString& value)
{
    EnsureArgument(!m_data.empty());
    DWORD translation = 0;
    if (!GetTranslation(translation))
        return false;
    CString block;
    // The block name puts the language first, so the words are swapped. For example, 0x04B00409
    // gives the block "\StringFileInfo\040904b0\<name>".
    const DWORD key = (static_cast<DWORD>(LOWORD(translation)) << 16) | HIWORD(translation);
    block.Format("\\StringFileInfo\\%08lx\\%s", static_cast<unsigned long>(key), name);
    void* text = nullptr;
    UINT length = 0;
    if (!QueryValue(block, &text, &length))
        return false;
    const char* characters = static_cast<const char*>(text);
    // strnlen bounds the copy by the reported length, so a value with no NUL inside that length is
    // cut there.
    value = CString(characters, static_cast<int>(strnlen(characters, length)));
    return true;
}

bool CVersionInfo::GetString(LPCSTR name, CString& value)
{
    if (!Request())
        return false;
    CRequestRelease release(*this);
    return GetStringValue(name, value);
}

bool CVersionInfo::GetFileDescription(CString& value)
{
    return GetString("FileDescription", value);
}

bool CVersionInfo::GetLegalCopyright(CString& value)
{
    return GetString("LegalCopyright", value);
}

bool CVersionInfo::GetFileVersion(CString& value)
{
    if (!Request())
        return false;
    CRequestRelease release(*this);
    VS_FIXEDFILEINFO* info = nullptr;
    const bool found = GetFixedFileInfo(&info);
    if (found)
        value.Format("%u.%02u.%u.%u", HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS),
                     HIWORD(info->dwFileVersionLS), LOWORD(info->dwFileVersionLS));
    return found;
}
