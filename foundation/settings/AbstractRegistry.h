// A settings store: one registry key with typed reads and writes of its values,
// sub-key handling and enumeration. Reads never create a key and leave their target
// unchanged when they fail; writes create the whole key path.
//
// A NULL or empty value name addresses the key's default value.
#pragma once

#include "platform/Object.h"
#include "platform/String.h"

#include <windows.h>

#include <memory>

template <class KEY, class ARG_KEY>
class CSet;
class CRegistryKeyVisitor;
class CMultiString;
class CStringList;

using CStringSet = CSet<CString, LPCSTR>;

class CAbstractRegistry : public virtual CObject
{
public:
    virtual bool CreateSubKey(LPCSTR name) = 0;
    // A store for this key's path plus the given path; nothing is opened or created.
    virtual std::unique_ptr<CAbstractRegistry> OpenSubKey(LPCSTR path) = 0;
    virtual bool DeleteSubKey(LPCSTR name) = 0;
    virtual bool DeleteValue(LPCSTR name) = 0;
    virtual bool EnumSubKeys(CStringSet* names, CRegistryKeyVisitor* visitor = nullptr,
                             void* argument = nullptr) = 0;
    virtual bool EnumValues(CStringSet* names, bool includeDefault) = 0;
    virtual bool Exists() = 0;
    virtual CString GetFullPath() = 0;
    virtual bool ReadUInt64(LPCSTR name, ULONGLONG& value) = 0;
    virtual bool ReadInt64(LPCSTR name, LONGLONG& value) = 0;
    virtual bool ReadBinary(LPCSTR name, void* buffer, DWORD size) = 0;
    virtual bool ReadString(LPCSTR name, CString& value) = 0;
    virtual bool ReadUShort(LPCSTR name, USHORT& value) = 0;
    virtual bool ReadShort(LPCSTR name, SHORT& value) = 0;
    virtual bool ReadUInt(LPCSTR name, UINT& value) = 0;
    virtual bool ReadInt(LPCSTR name, int& value) = 0;
    virtual bool ReadDWORD(LPCSTR name, DWORD& value) = 0;
    virtual bool ReadLong(LPCSTR name, LONG& value) = 0;
    virtual bool ReadBool(LPCSTR name, bool& value) = 0;
    virtual bool GetValueSize(LPCSTR name, DWORD& size) = 0;
    virtual bool GetValueType(LPCSTR name, DWORD& type) = 0;
    virtual bool DeleteSubKeyTree(LPCSTR name) = 0;
    virtual bool WriteBinary(LPCSTR name, const void* data, DWORD size, DWORD type) = 0;
    virtual bool WriteUInt64(LPCSTR name, ULONGLONG value) = 0;
    virtual bool WriteInt64(LPCSTR name, LONGLONG value) = 0;
    virtual bool WriteDWORD(LPCSTR name, DWORD value) = 0;
    virtual bool WriteBool(LPCSTR name, bool value) = 0;
    virtual bool WriteString(LPCSTR name, LPCSTR value) = 0;
    // A value of the given type without data (WriteBinary refuses size 0).
    virtual bool WriteEmptyValue(LPCSTR name, DWORD type) = 0;

    bool ValueExists(LPCSTR name);

    // Multi-string values: read as raw bytes whatever the value's type (a value of size 0
    // raises CInvalidArgException), parsed into the cleared list or set; written as
    // REG_MULTI_SZ. A NULL list, set or multi-string raises CInvalidArgException.
    bool ReadMultiString(LPCSTR name, CStringList* list);
    bool ReadMultiString(LPCSTR name, CStringSet* set);
    bool WriteMultiString(LPCSTR name, const CMultiString* multiString);
    bool WriteMultiString(LPCSTR name, const CStringSet* set);
    // Delete, then create; true only when both succeed.
    bool RecreateSubKey(LPCSTR name);

    // Copies and moves: this store is the destination; the source is the given store,
    // or this one when none is given.
    bool CopyValue(LPCSTR sourceName, LPCSTR destinationName, CAbstractRegistry* source = nullptr);
    bool CopySubKey(LPCSTR sourceName, LPCSTR destinationName, CAbstractRegistry* source = nullptr);
    // Every sub-key tree and every value (the default value included) of the source.
    bool CopySubKeyTree(CAbstractRegistry* source);
    bool MoveValue(LPCSTR sourceName, LPCSTR targetName);
    bool MoveSubKey(LPCSTR sourceName, LPCSTR targetName);
};
