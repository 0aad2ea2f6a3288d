// OpcShapeServer.exe: a local COM server for the cross-process string-shape test and
// the benchmark. Started by COM with -Embedding; ends when its last object goes, when
// the stop event is set (a killed client leaves its references behind under Wine), or
// after an upper bound of run time so that it can never outlive a test run.
#include "tests/opcshapes/ShapeData.h"
#include "tests/opcshapes/ShapeServer.h"
#include "tests/opcshapes/ShapeUnknown.h"

#include <cstdio>

namespace OpcShapes
{
namespace
{
constexpr DWORD MaxRunTime = 10 * 60 * 1000;
constexpr DWORD MaxWaitForFirstClient = 60 * 1000;

LONG g_objects = 0;
LONG g_created = 0;
HANDLE g_lastGone = nullptr;

class CShapeClassFactory : public IClassFactory
{
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = (iid == IID_IUnknown || iid == IID_IClassFactory) ? static_cast<IClassFactory*>(this) : nullptr;
        return *out ? S_OK : E_NOINTERFACE;
    }
    // Static object: its registration does not keep the process alive.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        return Guarded([&] {
            if (!out)
                return E_POINTER;
            *out = nullptr;
            if (outer)
                return CLASS_E_NOAGGREGATION;
            auto* server = new CShapeServer;
            server->AddRef();
            HRESULT hr = server->QueryInterface(iid, out);
            server->Release();
            return hr;
        });
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override
    {
        if (lock)
            CServerLifetime::ObjectCreated();
        else
            CServerLifetime::ObjectDestroyed();
        return S_OK;
    }
};

void ReportState(const char* state)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, StateKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) == ERROR_SUCCESS) {
        RegSetValueExA(key, StateValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(state), static_cast<DWORD>(strlen(state) + 1));
        RegCloseKey(key);
    }
}

// Closes a kernel handle when it goes.
class CHandle
{
public:
    explicit CHandle(HANDLE h) noexcept : m_h(h) {}
    ~CHandle() { if (m_h) CloseHandle(m_h); }
    CHandle(const CHandle&) = delete;
    CHandle& operator=(const CHandle&) = delete;
    HANDLE Get() const noexcept { return m_h; }

private:
    HANDLE m_h;
};

int Run()
{
    CHandle lastGone(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    CHandle stop(CreateEventA(nullptr, TRUE, FALSE, StopEventName));
    if (!lastGone.Get() || !stop.Get())
        return 2;
    g_lastGone = lastGone.Get();

    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(hr))
        return 3;
    static CShapeClassFactory factory;
    DWORD cookie = 0;
    hr = CoRegisterClassObject(ServerClsid, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    if (FAILED(hr)) {
        std::fprintf(stderr, "CoRegisterClassObject failed: 0x%08lX\n", static_cast<unsigned long>(hr));
        CoUninitialize();
        return 4;
    }
    ReportState("running");

    HANDLE events[] = {lastGone.Get(), stop.Get()};
    DWORD waited = WaitForMultipleObjects(2, events, FALSE, MaxWaitForFirstClient);
    if (waited == WAIT_TIMEOUT && InterlockedCompareExchange(&g_created, 0, 0) != 0)
        WaitForMultipleObjects(2, events, FALSE, MaxRunTime);

    CoRevokeClassObject(cookie);
    CoUninitialize();
    ReportState("stopped");
    return 0;
}
}

void CServerLifetime::ObjectCreated() noexcept
{
    InterlockedIncrement(&g_objects);
    InterlockedExchange(&g_created, 1);
}

void CServerLifetime::ObjectDestroyed() noexcept
{
    if (InterlockedDecrement(&g_objects) == 0 && g_lastGone)
        SetEvent(g_lastGone);
}

HANDLE CServerLifetime::LastObjectGone() noexcept { return g_lastGone; }
}

int main()
{
    return OpcShapes::Run();
}
