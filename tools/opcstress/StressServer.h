// The server object as the stress run creates it: the product's server, which also
// cuts off the client references of what it disconnects (itself when the component
// takes it down, its groups when it goes), as COM does across processes.
#pragma once

#include "opcserver/objects/QELServer.h"

class CStressServer : public CQELServer
{
public:
    void DisconnectClients() override;
    // Runs before the server's own final release, which disconnects the same groups.
    void FinalRelease();
};
