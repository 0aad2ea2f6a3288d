// A pointer map (CMapStringToPtr, CMapPtrToPtr) whose members take and return KEY
// keys and VALUE pointers. It does not own the objects.
#pragma once

#include "platform/Position.h"
#include "platform/TypedPtrCast.h"

#include <type_traits>

// Keys go in as the base's argument key type. Values are up-cast on the way in and cast back with
// TypedPtrCast on the way out.
template <class BASE_CLASS, class KEY, class VALUE>
class CTypedPtrMap : public BASE_CLASS
{
    using StoredKey = typename BASE_CLASS::KeyType;
    using ArgKey = typename BASE_CLASS::ArgKeyType;
    using StoredValue = typename BASE_CLASS::ValueType;

public:
    explicit CTypedPtrMap(INT_PTR blockSize = 10) : BASE_CLASS(blockSize) {}

    BOOL Lookup(ArgKey key, VALUE& value) const
    {
        // Zero-initialized so no stray value is ever cast; on FALSE the caller's value is left as
        // it was.
        StoredValue stored{};
        if (!BASE_CLASS::Lookup(key, stored))
            return FALSE;
        value = TypedPtrCast<VALUE>(stored);
        return TRUE;
    }

    void SetAt(ArgKey key, VALUE value) { BASE_CLASS::SetAt(key, static_cast<StoredValue>(value)); }

    void GetNextAssoc(POSITION& position, KEY& key, VALUE& value) const
    {
        StoredKey storedKey{};
        StoredValue storedValue{};
        BASE_CLASS::GetNextAssoc(position, storedKey, storedValue);
        // Pointer keys, as in CMapPtrToPtr, are cast back like values; other keys, such as texts,
        // are assigned as they are.
        if constexpr (std::is_pointer_v<KEY>)
            key = TypedPtrCast<KEY>(storedKey);
        else
            key = storedKey;
        value = TypedPtrCast<VALUE>(storedValue);
    }
};
