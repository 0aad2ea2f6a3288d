// The one owner of an open registry key: closes it when it goes. A key the holder does
// not own (a predefined root, or a key the caller keeps open) is only borrowed.
#pragma once

#include <windows.h>

class CRegKey
{
public:
    CRegKey() noexcept = default;
    ~CRegKey() { Close(); }
    CRegKey(const CRegKey&) = delete;
    CRegKey& operator=(const CRegKey&) = delete;
    CRegKey(CRegKey&& other) noexcept;
    CRegKey& operator=(CRegKey&& other) noexcept;

    // RegOpenKeyExA / RegCreateKeyExA (non-volatile, default security) below parent;
    // on success the holder owns the new key. The Win32 error otherwise.
    LONG Open(HKEY parent, LPCSTR name, REGSAM access) noexcept;
    LONG Create(HKEY parent, LPCSTR name, REGSAM access) noexcept;

    // Takes the key; owned false only borrows it (it is never closed here).
    void Attach(HKEY key, bool owned) noexcept;
    HKEY Detach() noexcept;
    LONG Close() noexcept;

    HKEY Get() const noexcept { return m_key; }
    operator HKEY() const noexcept { return m_key; }
    bool IsOpen() const noexcept { return m_key != nullptr; }

private:
    HKEY m_key = nullptr;
    bool m_owned = false;
};
