/*
 * Passes existence, path, reads, size and type queries and writes straight through to the wrapped
 * store, adding nothing of its own. Each call returns the wrapped store's result unchanged, and
 * output arguments are filled or left alone exactly as that store does. The store pointer is
 * checked once, in the constructor; every forward then dereferences it without a test, so the
 * store must outlive this object.
 */
#include "foundation/settings/RegistryLogger.h"

#include "platform/InvalidArgException.h"

CRegistryLogger::CRegistryLogger(CAbstractRegistry* store, int level) : m_store(store), m_level(level)
{
    // A NULL store raises CInvalidArgException before anything can forward to it; the level is
    // kept exactly as passed.
    EnsureArgument(store != nullptr);
}

bool CRegistryLogger::Exists() { return m_store->Exists(); }
CString CRegistryLogger::GetFullPath() { return m_store->GetFullPath(); }
bool CRegistryLogger::ReadUInt64(LPCSTR name, ULONGLONG& value) { return m_store->ReadUInt64(name, value); }
bool CRegistryLogger::ReadInt64(LPCSTR name, LONGLONG& value) { return m_store->ReadInt64(name, value); }
bool CRegistryLogger::ReadBinary(LPCSTR name, void* buffer, DWORD size) { return m_store->ReadBinary(name, buffer, size); }
bool CRegistryLogger::ReadString(LPCSTR name, CString& value) { return m_store->ReadString(name, value); }
bool CRegistryLogger::ReadUShort(LPCSTR name, USHORT& value) { return m_store->ReadUShort(name, value); }
bool CRegistryLogger::ReadShort(LPCSTR name, SHORT& value) { return m_store->ReadShort(name, value); }
bool CRegistryLogger::ReadUInt(LPCSTR name, UINT& value) { return m_store->ReadUInt(name, value); }
bool CRegistryLogger::ReadInt(LPCSTR name, int& value) { return m_store->ReadInt(name, value); }
bool CRegistryLogger::ReadDWORD(LPCSTR name, DWORD& value) { return m_store->ReadDWORD(name, value); }
bool CRegistryLogger::ReadLong(LPCSTR name, LONG& value) { return m_store->ReadLong(name, value); }
bool CRegistryLogger::ReadBool(LPCSTR name, bool& value) { return m_store->ReadBool(name, value); }
bool CRegistryLogger::GetValueSize(LPCSTR name, DWORD& size) { return m_store->GetValueSize(name, size); }
bool CRegistryLogger::GetValueType(LPCSTR name, DWORD& type) { return m_store->GetValueType(name, type); }

bool CRegistryLogger::WriteBinary(LPCSTR name, const void* data, DWORD size, DWORD type)
{
    // Size and type go through untouched, so the wrapped store alone decides what a size of zero
    // or an unusual type means.
    return m_store->WriteBinary(name, data, size, type);
}

bool CRegistryLogger::WriteUInt64(LPCSTR name, ULONGLONG value) { return m_store->WriteUInt64(name, value); }
bool CRegistryLogger::WriteInt64(LPCSTR name, LONGLONG value) { return m_store->WriteInt64(name, value); }
bool CRegistryLogger::WriteDWORD(LPCSTR name, DWORD value) { return m_store->WriteDWORD(name, value); }
bool CRegistryLogger::WriteBool(LPCSTR name, bool value) { return m_store->WriteBool(name, value); }
bool CRegistryLogger::WriteString(LPCSTR name, LPCSTR value) { return m_store->WriteString(name, value); }
bool CRegistryLogger::WriteEmptyValue(LPCSTR name, DWORD type) { return m_store->WriteEmptyValue(name, type); }
