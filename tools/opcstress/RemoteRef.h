// One client reference to a server object as a client in another process holds it,
// modelled in one process. A client process reaches an object through a proxy; the
// server process's stub holds the references the clients own and, when the server cuts
// the object off (CoDisconnectObject), drops them and refuses every later call, while a
// call already inside the object runs on. In process no proxy stands between a client
// thread and the object, so this class stands in for it: every call passes its gate,
// and the stress server cuts off the objects it disconnects through Disconnect.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

class CRemoteRef
{
public:
    CRemoteRef() = default;
    // Takes over the one reference the pointer carries (NULL gives an empty one).
    explicit CRemoteRef(IUnknown* pointer);
    ~CRemoteRef();
    CRemoteRef(const CRemoteRef&) = delete;
    CRemoteRef& operator=(const CRemoteRef&) = delete;

    bool IsEmpty() const { return !m_stub; }
    // The object's interface for the length of one call, held as a stub holds it while
    // it dispatches; RPC_E_DISCONNECTED once the object has been cut off.
    template <class Interface, class Call>
    HRESULT Invoke(REFIID iid, Call call)
    {
        return InvokeRaw(iid, [&](IUnknown* pointer) { return call(static_cast<Interface*>(pointer)); });
    }
    // Lets the reference go, as a proxy's last Release does; nothing reaches the object
    // once it has been cut off (its stub dropped the reference already).
    void Reset();

    // The server cuts the object off; with dropReferences, the references its clients
    // held are released (a stub's disconnect); without, they are left (an object the
    // server is about to delete whatever its count).
    static void Disconnect(IUnknown* object, bool dropReferences);

private:
    struct CStub
    {
        IUnknown* identity = nullptr;
        bool connected = true;
        LONG references = 0;
    };

    HRESULT InvokeRaw(REFIID iid, const std::function<HRESULT(IUnknown*)>& call);
    static IUnknown* IdentityOf(IUnknown* pointer);

    static std::mutex s_lock;
    static std::map<IUnknown*, std::shared_ptr<CStub>> s_stubs;
    std::shared_ptr<CStub> m_stub;
};
