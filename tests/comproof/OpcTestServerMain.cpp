// The proof server's process: "-RegServer" / "-UnregServer" run its registry script
// through the layer's registrar; otherwise it registers its class object and runs until
// its last reference goes (or the stop event is set, or MaximumLifetime passes).
#include "ProofIds.h"
#include "TestOpcServer.h"
#include "TestServerModule.h"

#include "platform/ComObject.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

// The server never outlives a broken test by more than this.
constexpr DWORD MaximumLifetime = 180000;

BEGIN_OBJECT_MAP(ObjectMap)
    OBJECT_ENTRY(CLSID_OpcTestServer, CTestOpcServer)
END_OBJECT_MAP()

struct HandleCloser
{
    void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
using HandleHolder = std::unique_ptr<void, HandleCloser>;

void ReportState(const char* state)
{
    RegSetKeyValueA(HKEY_CURRENT_USER, ProofStateKey, "State", REG_SZ, state,
                    static_cast<DWORD>(std::strlen(state) + 1));
}

bool HasSwitch(int argc, char** argv, const char* name)
{
    for (int i = 1; i < argc; ++i)
        if ((argv[i][0] == '-' || argv[i][0] == '/') && _stricmp(argv[i] + 1, name) == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    CTestServerModule module;
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 1;
    module.Init(ObjectMap, GetModuleHandleA(nullptr));
    HRESULT hr = S_OK;
    if (HasSwitch(argc, argv, "RegServer")) {
        hr = module.RegisterServer(FALSE);
    } else if (HasSwitch(argc, argv, "UnregServer")) {
        hr = module.UnregisterServer(FALSE);
    } else {
        HandleHolder stop(CreateEventA(nullptr, TRUE, FALSE, ProofStopEventName));
        // A client that comes and goes while the classes are registered must not end us.
        InterlockedIncrement(&module.m_nLockCnt);
        hr = module.RegisterClassObjects(CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED);
        if (SUCCEEDED(hr))
            hr = CoResumeClassObjects();
        InterlockedDecrement(&module.m_nLockCnt);
        if (SUCCEEDED(hr)) {
            ReportState("running");
            HANDLE ends[] = {module.LastUnlockEvent(), stop.get()};
            WaitForMultipleObjects(stop ? 2 : 1, ends, FALSE, MaximumLifetime);
        }
        module.RevokeClassObjects();
    }
    module.Term();
    CoUninitialize();
    if (!HasSwitch(argc, argv, "RegServer") && !HasSwitch(argc, argv, "UnregServer"))
        ReportState("stopped");
    return SUCCEEDED(hr) ? 0 : static_cast<int>(hr);
}
