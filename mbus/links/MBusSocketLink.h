// An open TCP or UDP link: owns its connected socket.
#pragma once

#include "mbus/links/MBusLinkIo.h"

#include <winsock2.h>
#include <windows.h>

// Copying is deleted because the destructor closes the socket, and a copy would close it a second
// time.
class CMBusSocketLink : public CMBusLinkIo
{
public:
    CMBusSocketLink(SOCKET socket, bool isStream) : m_socket(socket), m_isStream(isStream) {}
    ~CMBusSocketLink() override;
    CMBusSocketLink(const CMBusSocketLink&) = delete;
    CMBusSocketLink& operator=(const CMBusSocketLink&) = delete;

    int Read(BYTE* buffer, int size) override;
    int Write(const BYTE* bytes, int count) override;

private:
    SOCKET m_socket;
    // True gives TCP reads, where a closed peer is an error; false gives UDP's datagram rules.
    bool m_isStream;
};
