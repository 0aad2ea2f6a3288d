/*
 * Addresses one key as a root HKEY plus a list of path components, and reopens it for every
 * operation through OpenForRead, which only opens existing keys, or through OpenForWrite, which
 * creates the whole path. The CRegKey closes when each call ends. The bits in m_view join every
 * access mask. Reads query into local variables and check type and size before touching their
 * target. OpenSubKey and the copy constructor only duplicate the components.
 */
#include "foundation/settings/Registry.h"

#include "foundation/settings/RegistryKeyVisitor.h"
#include "foundation/mixins/Set.h"
#include "platform/InvalidArgException.h"
#include "platform/RegKey.h"

#include <cstring>
#include <vector>

namespace
{
bool IsEmptyText(LPCSTR text)
{
    return text == nullptr || *text == '\0';
}

// RegDeleteKeyExA in the store's view.
bool DeleteKeyInView(HKEY parent, LPCSTR name, REGSAM view)
{
    // RegDeleteKeyExA removes only a key that has no sub-keys; view is passed as its access mask,
    // as it is for every open.
    return RegDeleteKeyExA(parent, name, view, 0) == ERROR_SUCCESS;
}

// Deletes the sub-key with everything below it, depth first.
bool DeleteTree(HKEY parent, LPCSTR name, REGSAM view)
{
    CRegKey key;
    if (key.Open(parent, name, CRegistry::SubKeyAccess | view) != ERROR_SUCCESS)
        return false;
    // Always enumerates index 0, because each deleted child shifts the others down; the loop ends
    // with ERROR_NO_MORE_ITEMS once no child is left. A name longer than MaxDeleteNameChars fails
    // the enumeration, and the children deleted so far stay deleted.
    for (;;)
    {
        char child[CRegistry::MaxDeleteNameChars];
        DWORD length = CRegistry::MaxDeleteNameChars;
        const LONG error = RegEnumKeyExA(key, 0, child, &length, nullptr, nullptr, nullptr, nullptr);
        if (error == ERROR_NO_MORE_ITEMS)
            break;
        if (error != ERROR_SUCCESS || !DeleteTree(key, child, view))
            return false;
    }
    key.Close();
    return DeleteKeyInView(parent, name, view);
}
} // namespace

CRegistry::CRegistry(HKEY root, LPCSTR path) : m_root(root)
{
    AppendPath(path);
}

// Copies the root, view and components, so the copy addresses the same key without opening
// anything.
CRegistry::CRegistry(const CRegistry& other)
    : CObject(other), CAbstractRegistry(other), m_root(other.m_root), m_view(other.m_view),
      m_components(other.m_components)
{
}

CRegistry& CRegistry::operator=(const CRegistry& other)
{
    m_root = other.m_root;
    m_view = other.m_view;
    m_components = other.m_components;
    return *this;
}

void CRegistry::AppendPath(LPCSTR path)
{
    CString rest(path); // NULL: empty; a small value: a string resource
    // Splits at each backslash: A\B appends A and B, and a trailing backslash is ignored, but a
    // leading or doubled backslash makes an empty part, which raises CInvalidArgException.
    while (!rest.IsEmpty())
    {
        const int separator = rest.Find('\\');
        const CString part = separator < 0 ? rest : rest.Left(separator);
        EnsureArgument(!part.IsEmpty());
        m_components.push_back(part);
        rest = separator < 0 ? CString() : rest.Mid(separator + 1);
    }
}

CString CRegistry::GetKeyPath() const
{
    CString path;
    for (std::size_t i = 0; i < m_components.size(); ++i)
    {
        if (i > 0)
            path += '\\';
        path += m_components[i];
    }
    return path;
}

CString CRegistry::GetRootName(HKEY root)
{
    static const struct
    {
        HKEY key;
        const char* name;
    } names[] = {
        {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
        {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
        {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
        {HKEY_USERS, "HKEY_USERS"},
        {HKEY_PERFORMANCE_DATA, "HKEY_PERFORMANCE_DATA"},
        {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG"},
        {HKEY_DYN_DATA, "HKEY_DYN_DATA"},
        {HKEY_CURRENT_USER_LOCAL_SETTINGS, "HKEY_CURRENT_USER_LOCAL_SETTINGS"},
        {HKEY_PERFORMANCE_TEXT, "HKEY_PERFORMANCE_TEXT"},
        {HKEY_PERFORMANCE_NLSTEXT, "HKEY_PERFORMANCE_NLSTEXT"},
    };
    for (const auto& entry : names)
        if (entry.key == root)
            return entry.name;
    return "??";
}

CString CRegistry::GetFullPath()
{
    // HKEY_LOCAL_MACHINE with the components SOFTWARE and X gives HKEY_LOCAL_MACHINE\SOFTWARE\X;
    // with no components the result ends in a backslash.
    return GetRootName(m_root) + "\\" + GetKeyPath();
}

bool CRegistry::OpenForRead(CRegKey& key, REGSAM access)
{
    key.Attach(m_root, false); // the root is borrowed, never closed
    // Opens each component below the previous one and never creates anything; on any failure the
    // key is closed and false is returned, so a missing key makes the operation fail.
    for (const CString& component : m_components)
    {
        CRegKey child;
        if (child.Open(key, component, access | m_view) != ERROR_SUCCESS)
        {
            key.Close();
            return false;
        }
        key = std::move(child); // closes the parent
    }
    return true;
}

bool CRegistry::OpenForWrite(CRegKey& key, REGSAM access)
{
    // With no components the root itself is the key; otherwise Create makes every missing key
    // along the path in one call.
    if (m_components.empty())
    {
        key.Attach(m_root, false);
        return true;
    }
    return key.Create(m_root, GetKeyPath(), access | m_view) == ERROR_SUCCESS;
}

bool CRegistry::Exists()
{
    CRegKey key;
    return OpenForRead(key, ReadAccess);
}

bool CRegistry::CreateSubKey(LPCSTR name)
{
    EnsureArgument(!IsEmptyText(name));
    CRegKey key;
    // This store's own path is created as well, with full access, before the named sub-key.
    if (!OpenForWrite(key, FullAccess))
        return false;
    CRegKey subKey;
    return subKey.Create(key, name, SubKeyAccess | m_view) == ERROR_SUCCESS;
}

std::unique_ptr<CAbstractRegistry> CRegistry::OpenSubKey(LPCSTR path)
{
    // A NULL or empty path adds no components, which gives a store for this same key.
    auto subKey = std::make_unique<CRegistry>(*this);
    subKey->AppendPath(path);
    return subKey;
}

bool CRegistry::DeleteSubKey(LPCSTR name)
{
    EnsureArgument(!IsEmptyText(name));
    CRegKey key;
    // The parent is opened, not created, and the named key must have no sub-keys; DeleteSubKeyTree
    // handles keys that do.
    return OpenForRead(key, FullAccess) && DeleteKeyInView(key, name, m_view);
}

bool CRegistry::DeleteSubKeyTree(LPCSTR name)
{
    EnsureArgument(!IsEmptyText(name));
    CRegKey key;
    return OpenForRead(key, FullAccess) && DeleteTree(key, name, m_view);
}

bool CRegistry::DeleteValue(LPCSTR name)
{
    EnsureArgument(!IsEmptyText(name));
    CRegKey key;
    // Because the name must not be empty, the default value cannot be deleted here.
    return OpenForRead(key, FullAccess) && RegDeleteValueA(key, name) == ERROR_SUCCESS;
}

bool CRegistry::EnumSubKeys(CStringSet* names, CRegistryKeyVisitor* visitor, void* argument)
{
    CRegKey key;
    if (!OpenForRead(key, ReadAccess))
        return false;
    for (DWORD index = 0;; ++index)
    {
        char name[MaxEnumNameChars];
        DWORD length = MaxEnumNameChars;
        const LONG error = RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (error == ERROR_NO_MORE_ITEMS)
            return true;
        if (error != ERROR_SUCCESS)
            return false;
        // names is only checked once a sub-key is found, so a key without sub-keys succeeds even
        // with NULL names. The set drops duplicates, and a visitor returning false stops the walk
        // with false.
        EnsureArgument(names != nullptr);
        names->Add(name);
        if (visitor != nullptr && !visitor->Visit(name, argument))
            return false;
    }
}

bool CRegistry::EnumValues(CStringSet* names, bool includeDefault)
{
    CRegKey key;
    if (!OpenForRead(key, ReadAccess))
        return false;
    // The empty name stands for the default value and is added whether or not the key holds one.
    if (includeDefault)
    {
        EnsureArgument(names != nullptr);
        names->Add("");
    }
    for (DWORD index = 0;; ++index)
    {
        char name[MaxEnumNameChars];
        DWORD length = MaxEnumNameChars;
        const LONG error = RegEnumValueA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (error == ERROR_NO_MORE_ITEMS)
            return true;
        if (error != ERROR_SUCCESS)
            return false;
        EnsureArgument(names != nullptr);
        names->Add(name);
    }
}

bool CRegistry::GetValueSize(LPCSTR name, DWORD& size)
{
    // Zeroed first, so a failed query reports 0; without a data buffer the query returns the
    // value's size in bytes.
    size = 0;
    CRegKey key;
    return OpenForRead(key, ReadAccess) &&
           RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS;
}

bool CRegistry::GetValueType(LPCSTR name, DWORD& type)
{
    type = 0;
    CRegKey key;
    return OpenForRead(key, ReadAccess) &&
           RegQueryValueExA(key, name, nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS;
}

bool CRegistry::ReadBinary(LPCSTR name, void* buffer, DWORD size)
{
    EnsureArgument(buffer != nullptr && size != 0);
    CRegKey key;
    if (!OpenForRead(key, ReadAccess))
        return false;
    // The API leaves the buffer undefined when the value does not fit: read aside first.
    std::vector<BYTE> data(size);
    DWORD length = size;
    if (RegQueryValueExA(key, name, nullptr, nullptr, data.data(), &length) != ERROR_SUCCESS)
        return false;
    // Only the delivered bytes are copied, so the caller's buffer past length keeps its contents;
    // a value larger than size fails the query and leaves the buffer untouched.
    std::memcpy(buffer, data.data(), length);
    return true;
}

bool CRegistry::ReadDWORDValue(LPCSTR name, DWORD& value)
{
    CRegKey key;
    if (!OpenForRead(key, ReadAccess))
        return false;
    DWORD type = 0;
    DWORD data = 0;
    DWORD length = sizeof(data);
    // Only a REG_DWORD of exactly four bytes is accepted; any other type or size returns false and
    // keeps value.
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &length) != ERROR_SUCCESS ||
        type != REG_DWORD || length != sizeof(data))
        return false;
    value = data;
    return true;
}

bool CRegistry::ReadDWORD(LPCSTR name, DWORD& value)
{
    return ReadDWORDValue(name, value);
}

bool CRegistry::ReadUInt(LPCSTR name, UINT& value)
{
    return ReadDWORDAs(name, value);
}

bool CRegistry::ReadInt(LPCSTR name, int& value)
{
    return ReadDWORDAs(name, value);
}

bool CRegistry::ReadLong(LPCSTR name, LONG& value)
{
    return ReadDWORDAs(name, value);
}

bool CRegistry::ReadUShort(LPCSTR name, USHORT& value)
{
    return ReadDWORDAs(name, value);
}

bool CRegistry::ReadShort(LPCSTR name, SHORT& value)
{
    return ReadDWORDAs(name, value);
}

bool CRegistry::ReadBool(LPCSTR name, bool& value)
{
    return ReadDWORDAs(name, value);
}

bool CRegistry::ReadUInt64(LPCSTR name, ULONGLONG& value)
{
    CRegKey key;
    if (!OpenForRead(key, ReadAccess))
        return false;
    DWORD type = 0;
    ULONGLONG data = 0;
    DWORD length = sizeof(data);
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &length) != ERROR_SUCCESS)
        return false;
    // A REG_QWORD gives the full value, a REG_DWORD its value zero-extended.
    const bool whole = (type == REG_QWORD && length == sizeof(ULONGLONG)) ||
                       (type == REG_DWORD && length == sizeof(DWORD));
    if (!whole)
        return false;
    value = type == REG_DWORD ? static_cast<ULONGLONG>(static_cast<DWORD>(data)) : data;
    return true;
}

bool CRegistry::ReadInt64(LPCSTR name, LONGLONG& value)
{
    ULONGLONG data = 0;
    if (!ReadUInt64(name, data))
        return false;
    // The bits are reinterpreted: a REG_QWORD of all ones gives -1, while a REG_DWORD 0xFFFFFFFF,
    // zero-extended first, gives 4294967295.
    value = static_cast<LONGLONG>(data);
    return true;
}

bool CRegistry::ReadString(LPCSTR name, CString& value)
{
    CRegKey key;
    if (!OpenForRead(key, ReadAccess))
        return false;
    DWORD type = 0;
    char data[MaxStringBytes];
    DWORD length = MaxStringBytes;
    // A value longer than MaxStringBytes fails the query, so the read returns false.
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &length) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    if (length == 0)
    {
        value.Empty();
        return true;
    }
    // The data must end in a NUL; a string stored without its terminator is refused.
    if (data[length - 1] != '\0')
        return false;
    value = data; // up to the first NUL; REG_EXPAND_SZ stays unexpanded
    return true;
}

bool CRegistry::WriteBinary(LPCSTR name, const void* data, DWORD size, DWORD type)
{
    EnsureArgument(data != nullptr && size != 0);
    CRegKey key;
    return OpenForWrite(key, FullAccess) &&
           RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
}

bool CRegistry::WriteEmptyValue(LPCSTR name, DWORD type)
{
    CRegKey key;
    // Passes no data and size 0, which is how an empty value is written.
    return OpenForWrite(key, FullAccess) && RegSetValueExA(key, name, 0, type, nullptr, 0) == ERROR_SUCCESS;
}

bool CRegistry::WriteUInt64(LPCSTR name, ULONGLONG value)
{
    // Eight bytes as a REG_QWORD, which ReadUInt64 reads back whole.
    return WriteBinary(name, &value, sizeof(value), REG_QWORD);
}

bool CRegistry::WriteInt64(LPCSTR name, LONGLONG value)
{
    return WriteBinary(name, &value, sizeof(value), REG_QWORD);
}

bool CRegistry::WriteDWORD(LPCSTR name, DWORD value)
{
    CRegKey key;
    return OpenForWrite(key, FullAccess) &&
           RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)) ==
               ERROR_SUCCESS;
}

bool CRegistry::WriteBool(LPCSTR name, bool value)
{
    // Stored as the REG_DWORD 1 or 0.
    return WriteDWORD(name, value ? 1 : 0);
}

bool CRegistry::WriteString(LPCSTR name, LPCSTR value)
{
    CRegKey key;
    if (!OpenForWrite(key, FullAccess) || value == nullptr)
        return false; // the path is created all the same
    // The size counts the terminating NUL, so "abc" takes 4 bytes, as ReadString's last-byte check
    // requires.
    const DWORD size = static_cast<DWORD>(std::strlen(value) + 1);
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), size) == ERROR_SUCCESS;
}
