/*
 * Each worker cycle asks the server to deliver its next response and hands it this thread; the
 * constructor names this thread's callbacks "IO completion".
 */
#include "opcserver/objects/IOCompletionThread.h"

#include "opcserver/objects/QELServer.h"
#include "platform/InvalidArgException.h"

CIOCompletionThread::CIOCompletionThread(CQELServer* server) : m_server(server)
{
    EnsureArgument(server != nullptr);
    SetCallbackName("IO completion");
}

void CIOCompletionThread::DoWork()
{
    m_server->DeliverNextResponse(*this);
}
