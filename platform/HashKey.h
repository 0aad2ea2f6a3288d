// Hash hooks of the hashed collections: HashKey<ARG_KEY>(key) gives the hash of a key
// as the map's argument type names it (LPCSTR, const CString&, GUID&, DWORD, T*&...).
// Integers use the default integer hash, the Park-Miller minimal standard step;
// GUIDs combine it over their four 32-bit words; pointers hash their address;
// texts hash their bytes (case-sensitive, so equal texts give equal hashes).
// Another key type gets its hook through an explicit specialisation of HashKey.
#pragma once

#include "platform/String.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

// Park-Miller step in signed 32-bit arithmetic: (w mod q) * a - (w div q) * r, plus
// 2^31 - 1 when negative. The intermediate values fit in 32 bits by construction.
constexpr UINT HashInteger(std::int32_t word) noexcept
{
    constexpr std::int32_t Multiplier = 16807;
    constexpr std::int32_t Quotient = 127773;  // (2^31 - 1) / Multiplier
    constexpr std::int32_t Remainder = 2836;   // (2^31 - 1) % Multiplier
    std::int32_t hash = (word % Quotient) * Multiplier - (word / Quotient) * Remainder;
    if (hash < 0)
        hash += 0x7FFFFFFF;
    return static_cast<UINT>(hash);
}

inline UINT HashText(const char* text) noexcept
{
    UINT hash = 0;
    if (text != nullptr)
        for (; *text != '\0'; ++text)
            hash = (hash << 5) + hash + static_cast<unsigned char>(*text);
    return hash;
}

inline UINT HashGuid(const GUID& guid) noexcept
{
    static_assert(sizeof(GUID) == 4 * sizeof(std::int32_t));
    UINT hash = 0;
    for (int word = 0; word < 4; ++word)
    {
        std::int32_t value;
        std::memcpy(&value, reinterpret_cast<const unsigned char*>(&guid) + word * sizeof value, sizeof value);
        hash ^= HashInteger(value);
    }
    return hash;
}

// Both halves of a 64-bit value count, so keys differing only above bit 31 spread too.
constexpr UINT HashWide(std::uint64_t value) noexcept
{
    return HashInteger(static_cast<std::int32_t>(static_cast<std::uint32_t>(value ^ (value >> 32))));
}

template <class ARG_KEY>
inline UINT HashKey(ARG_KEY key)
{
    using Key = std::remove_cvref_t<ARG_KEY>;
    if constexpr (std::is_same_v<Key, CString>)
        return HashText(key.GetString());
    else if constexpr (std::is_same_v<Key, GUID>)
        return HashGuid(key);
    else if constexpr (std::is_same_v<Key, char*> || std::is_same_v<Key, const char*>)
        return HashText(key);
    else if constexpr (std::is_pointer_v<Key>)
        return HashWide(reinterpret_cast<std::uintptr_t>(key));
    else if constexpr (std::is_enum_v<Key>)
        return HashWide(static_cast<std::uint64_t>(key));
    else if constexpr (std::is_integral_v<Key> && sizeof(Key) > sizeof(std::int32_t))
        return HashWide(static_cast<std::uint64_t>(key));
    else if constexpr (std::is_integral_v<Key>)
        return HashInteger(static_cast<std::int32_t>(key));
    else
        static_assert(sizeof(Key) == 0, "HashKey needs a specialisation for this key type");
}
