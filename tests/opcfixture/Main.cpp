// OpcFixtureServer.exe: the OPC server runtime with the fixed test tree, registered and
// run like the product (/RegServer, /UnregServer, -Service, COM activation).
#include "platform/ExceptionBarrier.h"
#include "tests/opcfixture/FixtureResource.h"
#include "tests/opcfixture/OpcFixtureComponent.h"
#include "tests/opcfixture/OpcFixtureModule.h"
#include "tests/opcfixture/OpcFixtureServer.h"

namespace
{
COpcFixtureModule module;

BEGIN_OBJECT_MAP(objectMap)
    OBJECT_ENTRY(OpcFixture::Clsid, COpcFixtureServer)
END_OBJECT_MAP()
} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    const HRESULT added = ExceptionBarrier([] {
        module.AddComponent(new COpcFixtureComponent);
        return S_OK;
    });
    if (FAILED(added))
        return added;
    return ModuleWinMain(instance, commandLine, objectMap, IDS_FIXTURE_SERVICENAME, IDR_FIXTURE_APPID,
                         OpcFixture::AppIdText, nullptr, nullptr);
}
