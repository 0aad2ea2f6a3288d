/*
 * Models a cross-process proxy and stub inside one process. Every CRemoteRef bound to the same
 * object shares one CStub, found by the object's IUnknown identity in a static map guarded by
 * s_lock, and the stub counts the COM references its clients hold. Invoke goes through InvokeRaw,
 * which checks the connected flag under the lock and takes its own reference for the length of one
 * call, so a call already started runs on after a disconnect. Disconnect unmaps the stub, marks it
 * cut off and may release the counted references; a later Reset then releases nothing.
 */
#include "tools/opcstress/RemoteRef.h"

std::mutex CRemoteRef::s_lock;
std::map<IUnknown*, std::shared_ptr<CRemoteRef::CStub>> CRemoteRef::s_stubs;

IUnknown* CRemoteRef::IdentityOf(IUnknown* pointer)
{
    IUnknown* identity = nullptr;
    // Asking for IID_IUnknown gives the object's identity, so pointers to different interfaces of
    // one object share one stub.
    if (FAILED(pointer->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))))
        return nullptr;
    return identity;
}

CRemoteRef::CRemoteRef(IUnknown* pointer)
{
    if (pointer == nullptr)
        return;
    // The identity's reference replaces the pointer's: one COM reference per client one.
    IUnknown* identity = IdentityOf(pointer);
    // The identity query added a reference and this Release drops the caller's, so the object's
    // count is unchanged: one COM reference per client reference.
    pointer->Release();
    if (identity == nullptr)
        return;
    std::lock_guard<std::mutex> lock(s_lock);
    // operator[] inserts an empty entry for an unseen identity, which the next lines fill.
    std::shared_ptr<CStub>& stub = s_stubs[identity];
    if (!stub)
    {
        stub = std::make_shared<CStub>();
        stub->identity = identity;
    }
    ++stub->references;
    m_stub = stub;
}

CRemoteRef::~CRemoteRef()
{
    Reset();
}

void CRemoteRef::Reset()
{
    if (!m_stub)
        return;
    IUnknown* release = nullptr;
    {
        std::lock_guard<std::mutex> lock(s_lock);
        // After Disconnect, connected is false and the count is zero. Release therefore stays
        // null, and nothing touches an object whose references the stub already dropped or
        // deliberately left.
        if (m_stub->connected && m_stub->references > 0)
        {
            release = m_stub->identity;
            if (--m_stub->references == 0)
            {
                auto found = s_stubs.find(release);
                // The entry is erased only if it still maps to this stub. A newer stub made for
                // the same identity after a disconnect stays in place.
                if (found != s_stubs.end() && found->second == m_stub)
                    s_stubs.erase(found);
            }
        }
    }
    m_stub.reset();
    // The release happens after the lock is left, so whatever the object runs on its last release
    // does not run under s_lock.
    if (release != nullptr)
        release->Release();
}

HRESULT CRemoteRef::InvokeRaw(REFIID iid, const std::function<HRESULT(IUnknown*)>& call)
{
    if (!m_stub)
        return E_POINTER;
    IUnknown* held = nullptr;
    {
        std::lock_guard<std::mutex> lock(s_lock);
        if (!m_stub->connected)
            return RPC_E_DISCONNECTED;
        held = m_stub->identity;
        // The extra reference is taken under the lock, so the pointer stays valid for the call
        // even if Disconnect releases the clients' references meanwhile.
        held->AddRef();
    }
    IUnknown* typed = nullptr;
    // If the object lacks the interface, the QueryInterface error is returned and the call is
    // never made.
    HRESULT hr = held->QueryInterface(iid, reinterpret_cast<void**>(&typed));
    if (SUCCEEDED(hr))
    {
        hr = call(typed);
        typed->Release();
    }
    held->Release();
    return hr;
}

void CRemoteRef::Disconnect(IUnknown* object, bool dropReferences)
{
    if (object == nullptr)
        return;
    LONG references = 0;
    IUnknown* identity = nullptr;
    {
        std::lock_guard<std::mutex> lock(s_lock);
        // The lookup uses the pointer exactly as given, so only the identity pointer (what
        // IdentityOf returns) finds the stub.
        auto found = s_stubs.find(object);
        if (found == s_stubs.end())
            return;
        std::shared_ptr<CStub> stub = found->second;
        s_stubs.erase(found);
        stub->connected = false;
        references = stub->references;
        stub->references = 0;
        identity = stub->identity;
    }
    // The releases happen outside the lock, once per client reference the stub had counted.
    if (dropReferences)
        for (LONG i = 0; i < references; ++i)
            identity->Release();
}
