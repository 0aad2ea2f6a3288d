// Where the trace port's thread takes a waiting client from its listener. Tests install
// their own acceptor to make a client go or fail between the wait and the accept.
#pragma once

#include <winsock2.h>
#include <windows.h>

class CTracePortAcceptor
{
public:
    virtual ~CTracePortAcceptor() = default;

    // The client's socket, or INVALID_SOCKET with the error for WSAGetLastError.
    virtual SOCKET Accept(SOCKET listener);

    // The process-wide acceptor; the system's until replaced.
    static CTracePortAcceptor& GetInstance();
    // Installs an acceptor (NULL restores the system's) and returns the one it replaces.
    static CTracePortAcceptor* SetInstance(CTracePortAcceptor* acceptor);
};
