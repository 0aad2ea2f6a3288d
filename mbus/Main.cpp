// Program entry of the server: the process's module, the object map with the one
// creatable class, the component, and the hand-over to the host.
#include "idl/MBus.h"
#include "mbus/MBusComponent.h"
#include "mbus/MBusModule.h"
#include "mbus/MBusServer.h"
#include "platform/ExceptionBarrier.h"
#include "resources/resource.h"

namespace
{
CMBusModule module;

BEGIN_OBJECT_MAP(objectMap)
    OBJECT_ENTRY(CLSID_MBusServer, CMBusServer)
END_OBJECT_MAP()
} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    const HRESULT added = ExceptionBarrier([] {
        module.AddComponent(new CMBusComponent(module.GetRootDefaults()));
        return S_OK;
    });
    if (FAILED(added))
        return added;
    return ModuleWinMain(instance, commandLine, objectMap, IDS_SERVICENAME, IDR_APPID, MBusAppIdText,
                         &LIBID_MBUSLib, nullptr);
}
