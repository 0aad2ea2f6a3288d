/*
 * Guards a server pointer with its own lock: Visit calls back only while the pointer is set, and
 * Clear waits out any visit under way.
 */
#include "opcserver/objects/ServerAliveToken.h"

#include "foundation/sync/SynCriticalSectionLock.h"

CServerAliveToken::CServerAliveToken(CQELServer* server) : m_server(server) {}

bool CServerAliveToken::Visit(const std::function<void(CQELServer&)>& visit)
{
    CSynCriticalSectionLock lock(&m_lock);
    if (m_server == nullptr)
        return false;
    visit(*m_server);
    return true;
}

void CServerAliveToken::Clear()
{
    CSynCriticalSectionLock lock(&m_lock);
    m_server = nullptr;
}
