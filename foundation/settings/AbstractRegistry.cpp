/*
 * Builds the store's compound operations only from its pure virtual primitives, so every concrete
 * store shares them. Multi-strings travel as raw bytes that CMultiString parses or encodes. Copies
 * read a value's type, size and bytes and write them into this store. Tree copies recurse through
 * CopySubKey and CopySubKeyTree, and moves copy first and delete the source only after the copy
 * succeeded.
 */
#include "foundation/settings/AbstractRegistry.h"

#include "foundation/mixins/Set.h"
#include "foundation/settings/MultiString.h"
#include "platform/InvalidArgException.h"

#include <vector>

bool CAbstractRegistry::ValueExists(LPCSTR name)
{
    // A value exists when its size can be queried; the size itself is discarded.
    DWORD size = 0;
    return GetValueSize(name, size);
}

namespace
{
// The value's bytes, zero-filled past what the read delivered, so that a value that
// shrank since its size was taken parses as its own bytes only.
bool ReadValueBytes(CAbstractRegistry& store, LPCSTR name, std::vector<char>& bytes)
{
    DWORD size = 0;
    if (!store.GetValueSize(name, size))
        return false;
    bytes.assign(size, '\0');
    return store.ReadBinary(name, bytes.data(), size);
}

// Parses the value into the cleared list or set.
template <class Entries>
bool ReadMultiStringInto(CAbstractRegistry& store, LPCSTR name, Entries* entries)
{
    EnsureArgument(entries != nullptr);
    std::vector<char> bytes;
    if (!ReadValueBytes(store, name, bytes))
        return false;
    // Bounded by the byte count, so a value lacking its final NULs still ends at its last byte.
    CMultiString::Parse(bytes.data(), bytes.size(), *entries);
    return true;
}
} // namespace

bool CAbstractRegistry::ReadMultiString(LPCSTR name, CStringList* list)
{
    return ReadMultiStringInto(*this, name, list);
}

bool CAbstractRegistry::ReadMultiString(LPCSTR name, CStringSet* set)
{
    return ReadMultiStringInto(*this, name, set);
}

bool CAbstractRegistry::WriteMultiString(LPCSTR name, const CMultiString* multiString)
{
    EnsureArgument(multiString != nullptr);
    // Sized by GetMultiStringLength: {"a","bc"} gives 6 bytes, a\0bc\0\0.
    std::vector<char> form(multiString->GetMultiStringLength());
    multiString->GetMultiString(form.data());
    return WriteBinary(name, form.data(), static_cast<DWORD>(form.size()), REG_MULTI_SZ);
}

bool CAbstractRegistry::WriteMultiString(LPCSTR name, const CStringSet* set)
{
    EnsureArgument(set != nullptr);
    // An empty set encodes as one NUL byte, so WriteBinary never receives size 0 from here.
    const std::vector<char> form = CMultiString::EncodeSet(*set);
    return WriteBinary(name, form.data(), static_cast<DWORD>(form.size()), REG_MULTI_SZ);
}

bool CAbstractRegistry::RecreateSubKey(LPCSTR name)
{
    // Both steps always run: for an absent key the delete fails and the create succeeds, so false
    // comes back even though the key now exists.
    const bool deleted = DeleteSubKey(name);
    const bool created = CreateSubKey(name);
    return deleted && created;
}

bool CAbstractRegistry::CopyValue(LPCSTR sourceName, LPCSTR destinationName, CAbstractRegistry* source)
{
    if (source == nullptr)
        source = this;
    DWORD type = 0;
    DWORD size = 0;
    if (!source->GetValueType(sourceName, type) || !source->GetValueSize(sourceName, size))
        return false;
    // An empty value is copied as one: the binary read and write refuse size 0.
    if (size == 0)
        return WriteEmptyValue(destinationName, type);
    std::vector<BYTE> data(size);
    return source->ReadBinary(sourceName, data.data(), size) &&
           WriteBinary(destinationName, data.data(), size, type);
}

bool CAbstractRegistry::CopySubKey(LPCSTR sourceName, LPCSTR destinationName, CAbstractRegistry* source)
{
    if (source == nullptr)
        source = this;
    const std::unique_ptr<CAbstractRegistry> from = source->OpenSubKey(sourceName);
    // OpenSubKey opens nothing, so a missing source key is only detected here.
    if (!from->Exists())
        return false;
    // Its result is not checked; the Exists check below raises when the destination could not be
    // made.
    CreateSubKey(destinationName);
    const std::unique_ptr<CAbstractRegistry> to = OpenSubKey(destinationName);
    EnsureArgument(to->Exists());
    return to->CopySubKeyTree(from.get());
}

bool CAbstractRegistry::CopySubKeyTree(CAbstractRegistry* source)
{
    EnsureArgument(source != nullptr);
    CStringSet subKeys;
    // A failed listing still copies whatever was listed and only shows up in the result.
    const bool subKeysListed = source->EnumSubKeys(&subKeys);
    for (POSITION position = subKeys.GetStartPosition(); position != nullptr;)
    {
        const CString name = subKeys.GetNext(position);
        // Each sub-key recurses with this store as the destination; the first failure stops the
        // whole copy before any values are copied.
        if (!CopySubKey(name, name, source))
            return false;
    }
    CStringSet values;
    const bool valuesListed = source->EnumValues(&values, true);
    for (POSITION position = values.GetStartPosition(); position != nullptr;)
    {
        const CString name = values.GetNext(position);
        CopyValue(name, name, source); // a single value that fails does not stop the copy
    }
    return subKeysListed && valuesListed;
}

bool CAbstractRegistry::MoveValue(LPCSTR sourceName, LPCSTR targetName)
{
    // An existing target refuses the move, for example moving a value onto its own name; the
    // source is deleted only after the copy succeeded.
    if (ValueExists(targetName) || !CopyValue(sourceName, targetName))
        return false;
    return DeleteValue(sourceName);
}

bool CAbstractRegistry::MoveSubKey(LPCSTR sourceName, LPCSTR targetName)
{
    if (OpenSubKey(targetName)->Exists() || !CopySubKey(sourceName, targetName))
        return false;
    return DeleteSubKey(sourceName);
}
