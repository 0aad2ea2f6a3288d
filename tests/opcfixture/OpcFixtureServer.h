// The test server's creatable class: the runtime server object under its own CLSID.
#pragma once

#include "opcserver/objects/QELServer.h"
#include "platform/ComCoClass.h"
#include "platform/ComModule.h"
#include "tests/opcfixture/FixtureResource.h"
#include "tests/opcfixture/OpcFixtureTree.h"

class COpcFixtureServer : public CQELServer, public CComCoClass<COpcFixtureServer, &OpcFixture::Clsid>
{
public:
    DECLARE_REGISTRY_RESOURCEID(IDR_FIXTURE_SERVER)

    BEGIN_CATEGORY_MAP(COpcFixtureServer)
        IMPLEMENTED_CATEGORY(CATID_OPCDAServer20)
        IMPLEMENTED_CATEGORY(CATID_OPCDAServer30)
    END_CATEGORY_MAP()
};
