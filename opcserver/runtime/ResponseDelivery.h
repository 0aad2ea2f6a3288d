// The one route of a finished request's response back to the group that asked: the
// group is looked up in the process-wide group-handle map and queues the response for
// its server while the map's lock is held. A response whose group is gone (handle 0 or
// no longer in the map) is dropped silently: its transaction went with the group. A
// group of another component than the given one raises CInvalidArgException.
#pragma once

class CAbstractComponent;
class CIOResponse;

void DeliverResponseToGroup(CAbstractComponent* component, const CIOResponse& response);
