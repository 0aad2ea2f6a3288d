// A store that forwards existence, path, every read, size and type queries and every
// write to another store. It leaves sub-key handling, value deletion and enumeration to
// a derived class (so it is abstract). The integer given with the store is kept as is.
#pragma once

#include "foundation/settings/AbstractRegistry.h"

class CRegistryLogger : public CAbstractRegistry
{
public:
    // The wrapped store must not be NULL; the caller keeps it alive.
    CRegistryLogger(CAbstractRegistry* store, int level);

    CAbstractRegistry* GetStore() const { return m_store; }
    int GetLevel() const { return m_level; }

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
    bool WriteBinary(LPCSTR name, const void* data, DWORD size, DWORD type) override;
    bool WriteUInt64(LPCSTR name, ULONGLONG value) override;
    bool WriteInt64(LPCSTR name, LONGLONG value) override;
    bool WriteDWORD(LPCSTR name, DWORD value) override;
    bool WriteBool(LPCSTR name, bool value) override;
    bool WriteString(LPCSTR name, LPCSTR value) override;
    bool WriteEmptyValue(LPCSTR name, DWORD type) override;

private:
    CAbstractRegistry* m_store;
    int m_level;
};
