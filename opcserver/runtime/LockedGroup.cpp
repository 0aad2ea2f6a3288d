/*
 * The destructor unlocks only when the constructor's lookup succeeded, so each held lock is left
 * exactly once.
 */
#include "opcserver/runtime/LockedGroup.h"

#include "opcserver/runtime/AbstractServer.h"

CLockedGroup::CLockedGroup(DWORD groupHandle)
{
    if (!CAbstractServer::LockGroup(groupHandle, m_group))
        m_group = nullptr;
}

CLockedGroup::~CLockedGroup()
{
    if (m_group != nullptr)
        CAbstractServer::UnlockGroup(m_group);
}
