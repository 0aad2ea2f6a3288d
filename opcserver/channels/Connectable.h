// Something that can be connected to and disconnected from its work, as a channel's IO
// thread is started and stopped.
#pragma once

class IConnectable
{
public:
    virtual ~IConnectable() = default;
    virtual void Connect() = 0;
    virtual void Disconnect() = 0;
};
