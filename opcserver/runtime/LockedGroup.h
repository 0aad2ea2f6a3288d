// Scoped hold of a group looked up in the process-wide group-handle map: the map's lock
// stays held from a successful lookup to the end of the scope, also when a step in
// between throws.
#pragma once

#include <windows.h>

class CAbstractGroup;

class CLockedGroup
{
public:
    explicit CLockedGroup(DWORD groupHandle);
    ~CLockedGroup();
    CLockedGroup(const CLockedGroup&) = delete;
    CLockedGroup& operator=(const CLockedGroup&) = delete;

    explicit operator bool() const noexcept { return m_group != nullptr; }
    CAbstractGroup* operator->() const noexcept { return m_group; }
    CAbstractGroup* Get() const noexcept { return m_group; }

private:
    CAbstractGroup* m_group = nullptr;
};
