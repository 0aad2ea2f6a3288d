// Where a channel's host name becomes an IPv4 address. Tests install their own
// resolver to count lookups and make names fail.
#pragma once

#include <windows.h>

class CMBusHostResolver
{
public:
    virtual ~CMBusHostResolver() = default;

    // 0 with the address (network byte order), or the lookup's error code.
    virtual int Resolve(const char* host, int port, ULONG& address);

    static CMBusHostResolver& GetInstance();
    // Installs a resolver (NULL restores the system's) and returns the one it replaces.
    static CMBusHostResolver* SetInstance(CMBusHostResolver* resolver);
};
