// The byte operations of an open channel link. Reads never block: they hand over what
// has arrived. The serial, TCP and UDP links implement it; the exchange sees only this.
#pragma once

#include <windows.h>

// Read's result for a datagram larger than the room offered: the datagram is lost, the
// link is sound.
inline constexpr int LinkReadOversize = -2;

class CMBusLinkIo
{
public:
    virtual ~CMBusLinkIo() = default;

    // Bytes read into buffer (at most size), 0 when nothing is waiting, LinkReadOversize
    // for a datagram too large, any other value below 0 on a read error.
    virtual int Read(BYTE* buffer, int size) = 0;
    // Bytes written, below 0 on failure; fewer than count is an incomplete send.
    virtual int Write(const BYTE* bytes, int count) = 0;
};
