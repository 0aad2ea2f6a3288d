/*
 * Keeps an HKEY together with an owned flag, and closes only an owned key, through Close, Attach,
 * move assignment or the destructor. A move leaves the source empty and not owning.
 */
#include "platform/RegKey.h"

#include <utility>

CRegKey::CRegKey(CRegKey&& other) noexcept
    : m_key(std::exchange(other.m_key, nullptr)), m_owned(std::exchange(other.m_owned, false))
{
}

CRegKey& CRegKey::operator=(CRegKey&& other) noexcept
{
    if (this != &other)
    {
        // Releases this holder's own key before it takes the other one's.
        Close();
        m_key = std::exchange(other.m_key, nullptr);
        m_owned = std::exchange(other.m_owned, false);
    }
    return *this;
}

LONG CRegKey::Open(HKEY parent, LPCSTR name, REGSAM access) noexcept
{
    HKEY key = nullptr;
    const LONG error = RegOpenKeyExA(parent, name, 0, access, &key);
    if (error == ERROR_SUCCESS)
        Attach(key, true);
    return error;
}

LONG CRegKey::Create(HKEY parent, LPCSTR name, REGSAM access) noexcept
{
    HKEY key = nullptr;
    const LONG error = RegCreateKeyExA(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                                       nullptr, &key, nullptr);
    if (error == ERROR_SUCCESS)
        Attach(key, true);
    return error;
}

void CRegKey::Attach(HKEY key, bool owned) noexcept
{
    Close();
    m_key = key;
    m_owned = owned;
}

HKEY CRegKey::Detach() noexcept
{
    // The caller becomes responsible for closing the returned key.
    m_owned = false;
    return std::exchange(m_key, nullptr);
}

LONG CRegKey::Close() noexcept
{
    const HKEY key = std::exchange(m_key, nullptr);
    const bool owned = std::exchange(m_owned, false);
    // A borrowed or empty key reports ERROR_SUCCESS without any registry call.
    return (key != nullptr && owned) ? RegCloseKey(key) : ERROR_SUCCESS;
}
