// Where a channel's host name is looked up. Tests install their own resolver to count
// lookups, make names fail and hand back unusual result lists.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <vector>

// One entry of a lookup's result list as the walk needs it.
struct CMBusHostEntry
{
    int family = AF_INET;
    size_t addressLength = sizeof(sockaddr_in);
    ULONG address = 0; // IPv4, network byte order; only for an AF_INET entry of that length
};

class CMBusHostResolver
{
public:
    virtual ~CMBusHostResolver() = default;

    // 0 with the lookup's entries in their order, or the lookup's error code.
    virtual int Resolve(const char* host, int port, std::vector<CMBusHostEntry>& entries);

    static CMBusHostResolver& GetInstance();
    // Installs a resolver (NULL restores the system's) and returns the one it replaces.
    static CMBusHostResolver* SetInstance(CMBusHostResolver* resolver);
};
