// Task-memory contents for the tests of the structure helpers: texts, blobs, arrays and
// VARIANTs that own task memory, as a client or a copy would hand them over.
#pragma once

#include "foundation/variant/SafeArray.h"

#include <objbase.h>
#include <oleauto.h>

#include <cstring>
#include <cwchar>

namespace TaskMemoryFill
{
inline LPWSTR TaskText(const wchar_t* text)
{
    const size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    std::memcpy(copy, text, bytes);
    return copy;
}

inline BYTE* TaskBlob(DWORD size)
{
    auto* blob = static_cast<BYTE*>(CoTaskMemAlloc(size));
    std::memset(blob, 0xAB, size);
    return blob;
}

template <class T>
T* TaskArray(DWORD count)
{
    return static_cast<T*>(CoTaskMemAlloc(count * sizeof(T)));
}

// A VARIANT value that owns task memory of its own (an array). Not a BSTR: the system
// caches freed BSTRs, which would hide them from the count.
inline void PutArrayValue(VARIANT* target)
{
    CSafeArray array;
    array.CreateVector(VT_I4, 0, 3);
    array.DetachToVariant(target);
}
}
