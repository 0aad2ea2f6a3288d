// Byte operations on a channel's socket. Reads never wait: a socket that is not
// readable gives 0.
#pragma once

#include <winsock2.h>
#include <windows.h>

// Bytes received, 0 when nothing is waiting, -1 on an error. A TCP peer that closed the
// connection (recv 0 on a readable socket) is an error, so the link is reopened; for UDP
// an empty datagram is nothing, and one larger than size is lost: LinkReadOversize.
int ReceiveFromSocket(SOCKET socket, BYTE* buffer, int size, bool isStream);
// What send returns; -1 for an invalid socket.
int SendToSocket(SOCKET socket, const BYTE* bytes, int count);
// Shuts down and closes a valid socket and marks the variable invalid.
void CloseSocket(SOCKET& socket);
// "WSAECONNREFUSED" and the other names the traces use; "" for codes without a name.
const char* GetWsaErrorName(int code);
