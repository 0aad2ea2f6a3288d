// The registered server class clients create: the runtime server object with its class
// factory, registry script and OPC server categories. It adds nothing else.
#pragma once

#include "idl/MBus.h"
#include "opcserver/objects/QELServer.h"
#include "platform/ComCoClass.h"
#include "platform/ComModule.h"
#include "resources/resource.h"

class CMBusServer : public CQELServer, public CComCoClass<CMBusServer, &CLSID_MBusServer>
{
public:
    DECLARE_REGISTRY_RESOURCEID(IDR_MBUSSERVER)

    BEGIN_CATEGORY_MAP(CMBusServer)
        IMPLEMENTED_CATEGORY(CATID_OPCDAServer20)
        IMPLEMENTED_CATEGORY(CATID_OPCDAServer30)
    END_CATEGORY_MAP()
};
