/*
 * Forwards a socket link's reads and writes to the socket helpers with its stream flag, and closes
 * the socket when the link is destroyed.
 */
#include "mbus/links/MBusSocketLink.h"

#include "mbus/links/MBusSocketIo.h"

CMBusSocketLink::~CMBusSocketLink()
{
    CloseSocket(m_socket);
}

int CMBusSocketLink::Read(BYTE* buffer, int size)
{
    return ReceiveFromSocket(m_socket, buffer, size, m_isStream);
}

int CMBusSocketLink::Write(const BYTE* bytes, int count)
{
    return SendToSocket(m_socket, bytes, count);
}
