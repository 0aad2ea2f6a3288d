/*
 * Socket helpers behind the socket link: a zero-wait select decides whether recv can run without
 * blocking, send is passed through, and closing shuts both directions before closesocket.
 * GetWsaErrorName gives the names used in the opener's connect traces.
 */
#include "mbus/links/MBusSocketIo.h"

#include "mbus/links/MBusLinkIo.h"

int ReceiveFromSocket(SOCKET socket, BYTE* buffer, int size, bool isStream)
{
    if (socket == INVALID_SOCKET)
        return -1;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket, &readable);
    timeval noWait{0, 0};
    // A zero timeout only polls, so a read never waits for data.
    const int ready = select(0, &readable, nullptr, nullptr, &noWait);
    if (ready == SOCKET_ERROR)
        return -1;
    if (ready == 0)
        return 0;
    const int count = recv(socket, reinterpret_cast<char*>(buffer), size, 0);
    if (count == SOCKET_ERROR)
        return !isStream && WSAGetLastError() == WSAEMSGSIZE ? LinkReadOversize : -1;
    // For UDP a 0 count is an empty datagram and falls through as 0, the same as nothing waiting.
    if (count == 0 && isStream)
        return -1;
    return count;
}

int SendToSocket(SOCKET socket, const BYTE* bytes, int count)
{
    if (socket == INVALID_SOCKET)
        return -1;
    return send(socket, reinterpret_cast<const char*>(bytes), count, 0);
}

void CloseSocket(SOCKET& socket)
{
    if (socket == INVALID_SOCKET)
        return;
    shutdown(socket, SD_BOTH);
    closesocket(socket);
    // Marked invalid so a later call, such as the link's destructor, does nothing.
    socket = INVALID_SOCKET;
}

const char* GetWsaErrorName(int code)
{
    switch (code)
    {
    case WSAENOTSOCK:
        return "WSAENOTSOCK";
    case WSAENETUNREACH:
        return "WSAENETUNREACH";
    case WSAETIMEDOUT:
        return "WSAETIMEDOUT";
    case WSAECONNREFUSED:
        return "WSAECONNREFUSED";
    default:
        return "";
    }
}
