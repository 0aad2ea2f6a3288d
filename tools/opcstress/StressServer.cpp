#include "tools/opcstress/StressServer.h"

#include "opcserver/objects/QELGroup.h"
#include "tools/opcstress/RemoteRef.h"

#include <vector>

void CStressServer::DisconnectClients()
{
    // The component deletes the server next, whatever its count: the references are
    // left, not released.
    CRemoteRef::Disconnect(GetUnknown(), false);
    CQELServer::DisconnectClients();
}

void CStressServer::FinalRelease()
{
    std::vector<IUnknown*> groups;
    ForEachGroup([&](const CString&, CQELGroup* group) { groups.push_back(group->GetUnknown()); });
    // The server's map keeps each group while its client references go.
    for (IUnknown* group : groups)
        CRemoteRef::Disconnect(group, true);
    CQELServer::FinalRelease();
}
