/*
 * Keeps the process-wide acceptor in an atomic pointer that starts at a static system instance,
 * whose Accept calls the sockets accept without asking for the client's address.
 */
#include "mbus/trace/TracePortAcceptor.h"

#include <atomic>

namespace
{
CTracePortAcceptor systemAcceptor;
std::atomic<CTracePortAcceptor*> installed{&systemAcceptor};
} // namespace

SOCKET CTracePortAcceptor::Accept(SOCKET listener)
{
    return accept(listener, nullptr, nullptr);
}

CTracePortAcceptor& CTracePortAcceptor::GetInstance()
{
    return *installed.load();
}

CTracePortAcceptor* CTracePortAcceptor::SetInstance(CTracePortAcceptor* acceptor)
{
    return installed.exchange(acceptor != nullptr ? acceptor : &systemAcceptor);
}
