/*
 * Each worker cycle runs one pass of the server's periodic callbacks with this thread. A callback
 * that raises is reported under the name "Periodic callback".
 */
#include "opcserver/objects/PeriodicCallbackThread.h"

#include "opcserver/objects/QELServer.h"
#include "platform/InvalidArgException.h"

CPeriodicCallbackThread::CPeriodicCallbackThread(CQELServer* server) : m_server(server)
{
    EnsureArgument(server != nullptr);
    SetCallbackName("Periodic callback");
}

void CPeriodicCallbackThread::DoWork()
{
    m_server->RunPeriodicCallbacksOnce(*this);
}
