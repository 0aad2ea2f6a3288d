// Finds the connection point of one outgoing interface among an object's bases: each
// IConnectionPointImpl derives from the locator of its interface ID, so a connection
// point map entry can name it by the ID alone.
#pragma once

#include <ocidl.h>

template <const IID* piid>
class CConnectionPointLocator
{
public:
    virtual IConnectionPoint* LocateConnectionPoint() noexcept = 0;

protected:
    ~CConnectionPointLocator() = default;
};
