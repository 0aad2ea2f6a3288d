/*
 * Resolves a host name to IPv4 entries through getaddrinfo and keeps one process-wide resolver
 * behind an atomic pointer. GetInstance returns the installed resolver, and SetInstance swaps it,
 * starting from the built-in one.
 */
#include "mbus/links/MBusHostResolver.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <string>

namespace
{
CMBusHostResolver systemResolver;
std::atomic<CMBusHostResolver*> installed{&systemResolver};
} // namespace

int CMBusHostResolver::Resolve(const char* host, int port, std::vector<CMBusHostEntry>& entries)
{
    entries.clear();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    // The port is passed as a service string. A nonzero getaddrinfo code is returned as it is,
    // with entries left empty.
    const int result = getaddrinfo(host, std::to_string(port).c_str(), &hints, &found);
    if (result != 0)
        return result;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next)
    {
        CMBusHostEntry item;
        item.family = entry->ai_family;
        item.addressLength = entry->ai_addrlen;
        // Only an IPv4 entry of the expected size fills in the address; any other entry is still
        // added, with its address left at its default.
        if (entry->ai_family == AF_INET && entry->ai_addrlen == sizeof(sockaddr_in) && entry->ai_addr != nullptr)
            item.address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
        entries.push_back(item);
    }
    freeaddrinfo(found);
    return 0;
}

CMBusHostResolver& CMBusHostResolver::GetInstance()
{
    return *installed.load();
}

CMBusHostResolver* CMBusHostResolver::SetInstance(CMBusHostResolver* resolver)
{
    // A null argument reinstalls the built-in resolver. The previous resolver is returned, so the
    // caller can put it back.
    return installed.exchange(resolver != nullptr ? resolver : &systemResolver);
}
