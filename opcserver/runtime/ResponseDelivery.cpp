/*
 * Delivers one response while CLockedGroup holds the group map's lock, so the group cannot leave
 * the map between the lookup, the component check and QueueResponse.
 */
#include "opcserver/runtime/ResponseDelivery.h"

#include "opcserver/runtime/AbstractGroup.h"
#include "opcserver/runtime/AbstractServer.h"
#include "opcserver/runtime/IOResponse.h"
#include "opcserver/runtime/LockedGroup.h"
#include "platform/InvalidArgException.h"

void DeliverResponseToGroup(CAbstractComponent* component, const CIOResponse& response)
{
    EnsureArgument(component != nullptr);
    CLockedGroup group(response.GetGroupHandle());
    if (!group)
        return;
    EnsureArgument(group->GetGroupComponent() == component);
    group->QueueResponse(response);
}
