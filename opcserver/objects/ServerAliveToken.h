// Tells the objects that can outlive a server object (its group enumerators) whether
// the server is still there. The server clears the token as its release begins; a
// visit runs under the token's own lock, so the server cannot go while one is under way.
// Lock order: the token's lock, then the server's group-names lock.
#pragma once

#include "foundation/sync/SynCriticalSection.h"

#include <functional>

class CQELServer;

class CServerAliveToken
{
public:
    explicit CServerAliveToken(CQELServer* server);
    CServerAliveToken(const CServerAliveToken&) = delete;
    CServerAliveToken& operator=(const CServerAliveToken&) = delete;

    // Runs visit on the server under the token's lock; false, without a visit, once the
    // server has gone.
    bool Visit(const std::function<void(CQELServer&)>& visit);
    // The server is going: waits for a visit under way, and no visit follows.
    void Clear();

private:
    CSynCriticalSection m_lock;
    CQELServer* m_server;
};
