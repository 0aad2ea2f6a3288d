// The settings store on the registry API. The store keeps no open key: each operation
// opens its key, works and closes it again, so a store may describe a key that does
// not exist yet and may be used from any thread.
#pragma once

#include "foundation/settings/AbstractRegistry.h"

#include <vector>

class CRegKey;

class CRegistry : public CAbstractRegistry
{
public:
    // Access masks of the operations.
    static constexpr REGSAM ReadAccess = KEY_READ;
    static constexpr REGSAM FullAccess = KEY_ALL_ACCESS;
    static constexpr REGSAM SubKeyAccess = KEY_READ | KEY_WRITE;
    // Largest string value read, in bytes including the terminating NUL.
    static constexpr DWORD MaxStringBytes = 1024;
    // Name buffers of the enumerations, in characters including the NUL.
    static constexpr DWORD MaxEnumNameChars = 255;
    static constexpr DWORD MaxDeleteNameChars = 256;

    // root: a predefined key or a key the caller keeps open; it is never closed here.
    // path: components separated by "\" (a trailing "\" is ignored; an empty component
    // raises CInvalidArgException), a string-resource id below 0x10000, or NULL.
    explicit CRegistry(HKEY root, LPCSTR path = nullptr);
    CRegistry(const CRegistry& other);
    CRegistry& operator=(const CRegistry& other);

    HKEY GetRootKey() const { return m_root; }
    REGSAM GetViewBits() const { return m_view; }
    // KEY_WOW64_32KEY or KEY_WOW64_64KEY select the registry view; 0 the default.
    void SetViewBits(REGSAM view) { m_view = view; }
    const std::vector<CString>& GetComponents() const { return m_components; }
    CString GetKeyPath() const;

    bool CreateSubKey(LPCSTR name) override;
    std::unique_ptr<CAbstractRegistry> OpenSubKey(LPCSTR path) override;
    bool DeleteSubKey(LPCSTR name) override;
    bool DeleteValue(LPCSTR name) override;
    bool EnumSubKeys(CStringSet* names, CRegistryKeyVisitor* visitor = nullptr,
                     void* argument = nullptr) override;
    bool EnumValues(CStringSet* names, bool includeDefault) override;
    bool Exists() override;
    CString GetFullPath() override;
    bool ReadUInt64(LPCSTR name, ULONGLONG& value) override;
    bool ReadInt64(LPCSTR name, LONGLONG& value) override;
    bool ReadBinary(LPCSTR name, void* buffer, DWORD size) override;
    bool ReadString(LPCSTR name, CString& value) override;
    bool ReadUShort(LPCSTR name, USHORT& value) override;
    bool ReadShort(LPCSTR name, SHORT& value) override;
    bool ReadUInt(LPCSTR name, UINT& value) override;
    bool ReadInt(LPCSTR name, int& value) override;
    bool ReadDWORD(LPCSTR name, DWORD& value) override;
    bool ReadLong(LPCSTR name, LONG& value) override;
    bool ReadBool(LPCSTR name, bool& value) override;
    bool GetValueSize(LPCSTR name, DWORD& size) override;
    bool GetValueType(LPCSTR name, DWORD& type) override;
    bool DeleteSubKeyTree(LPCSTR name) override;
    bool WriteBinary(LPCSTR name, const void* data, DWORD size, DWORD type) override;
    bool WriteUInt64(LPCSTR name, ULONGLONG value) override;
    bool WriteInt64(LPCSTR name, LONGLONG value) override;
    bool WriteDWORD(LPCSTR name, DWORD value) override;
    bool WriteBool(LPCSTR name, bool value) override;
    bool WriteString(LPCSTR name, LPCSTR value) override;
    bool WriteEmptyValue(LPCSTR name, DWORD type) override;

    // The name of a predefined root key ("HKEY_LOCAL_MACHINE" ...), "??" for others.
    static CString GetRootName(HKEY root);

protected:
    // Creates every missing key of the path.
    virtual bool OpenForWrite(CRegKey& key, REGSAM access);
    // Opens component by component; never creates a key.
    virtual bool OpenForRead(CRegKey& key, REGSAM access);

    void ClearComponents() { m_components.clear(); }
    void AppendComponent(const CString& component) { m_components.push_back(component); }
    void AppendPath(LPCSTR path);

private:
    // A REG_DWORD of exactly 4 bytes; anything else counts as missing.
    bool ReadDWORDValue(LPCSTR name, DWORD& value);

    // The DWORD converted to a narrower target (16-bit targets keep the low 16 bits,
    // bool is value != 0); the target stays unchanged when the read fails.
    template <class T>
    bool ReadDWORDAs(LPCSTR name, T& value)
    {
        DWORD data = 0;
        if (!ReadDWORDValue(name, data))
            return false;
        value = static_cast<T>(data);
        return true;
    }

    HKEY m_root;
    REGSAM m_view = 0;
    std::vector<CString> m_components;
};
