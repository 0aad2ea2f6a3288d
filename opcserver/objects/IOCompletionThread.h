// The IO-completion thread of a server object: hands each finished request's response
// to its group, again and again, in the multithreaded apartment.
#pragma once

#include "opcserver/objects/ClientCallbackThread.h"

class CQELServer;

class CIOCompletionThread : public CClientCallbackThread
{
public:
    // The server is not owned and must not be NULL.
    explicit CIOCompletionThread(CQELServer* server);

protected:
    void DoWork() override;

private:
    CQELServer* m_server;
};
