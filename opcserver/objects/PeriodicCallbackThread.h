// The periodic-callback thread of a server object: fires its groups' data-change and
// keep-alive callbacks at their due times, one per cycle, in the multithreaded
// apartment.
#pragma once

#include "opcserver/objects/ClientCallbackThread.h"

class CQELServer;

class CPeriodicCallbackThread : public CClientCallbackThread
{
public:
    // The server is not owned and must not be NULL.
    explicit CPeriodicCallbackThread(CQELServer* server);

protected:
    void DoWork() override;

private:
    CQELServer* m_server;
};
