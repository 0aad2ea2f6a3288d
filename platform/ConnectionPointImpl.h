// A connection point for the outgoing interface *piid as a mix-in of the object class
// T. The IConnectionPoint itself is a member object: its AddRef and Release count on
// T's object (so a client holding the point keeps the object), its QueryInterface
// answers IUnknown and IConnectionPoint. The sink list has a lock of its own, held
// only while sinks are added, removed or copied, so callbacks fired from any thread
// never wait for the object's lock. T's COM map must be declared (GetUnknown) and T
// must list the point in its connection point map.
#pragma once

#include "platform/ComDynamicUnkArray.h"
#include "platform/ComEnum.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"
#include "platform/ConnectionPointLocator.h"
#include "platform/ExceptionBarrier.h"

#include <ocidl.h>
#include <olectl.h>

#include <mutex>
#include <utility>
#include <vector>

using CComEnumConnections = CComEnum<IEnumConnections, &IID_IEnumConnections, CONNECTDATA>;

template <class T, const IID* piid, class CDV = CComDynamicUnkArray>
class IConnectionPointImpl : public CConnectionPointLocator<piid>
{
public:
    IConnectionPointImpl() noexcept : m_point(this) {}
    IConnectionPointImpl(const IConnectionPointImpl&) = delete;
    IConnectionPointImpl& operator=(const IConnectionPointImpl&) = delete;

    IConnectionPoint* LocateConnectionPoint() noexcept override { return &m_point; }

    HRESULT GetConnectionInterface(IID* pIID) noexcept
    {
        if (!pIID)
            return E_POINTER;
        *pIID = *piid;
        return S_OK;
    }

    HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) noexcept
    {
        if (!ppCPC)
            return E_POINTER;
        *ppCPC = nullptr;
        return Owner()->GetUnknown()->QueryInterface(IID_IConnectionPointContainer,
                                                     reinterpret_cast<void**>(ppCPC));
    }

    // The sink's *piid interface goes into the first free slot; cookie = slot index + 1.
    HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) noexcept
    {
        if (pdwCookie)
            *pdwCookie = 0;
        if (!pUnkSink || !pdwCookie)
            return E_POINTER;
        CComPtr<IUnknown> sink;
        HRESULT hr = pUnkSink->QueryInterface(*piid, reinterpret_cast<void**>(&sink));
        if (hr == E_NOINTERFACE)
            return CONNECT_E_CANNOTCONNECT;
        if (FAILED(hr))
            return hr;
        DWORD cookie = 0;
        {
            std::lock_guard<std::mutex> lock(m_sinkLock);
            cookie = m_vec.Add(sink);
        }
        if (cookie == 0)
            return CONNECT_E_ADVISELIMIT; // sink released here, outside the lock
        *pdwCookie = cookie;
        return S_OK;
    }

    HRESULT Unadvise(DWORD dwCookie) noexcept
    {
        CComPtr<IUnknown> removed;
        {
            std::lock_guard<std::mutex> lock(m_sinkLock);
            removed = m_vec.Remove(dwCookie);
        }
        return removed ? S_OK : CONNECT_E_NOCONNECTION; // the sink is released outside the lock
    }

    // A snapshot of the connected sinks, each with a reference and its cookie.
    HRESULT EnumConnections(IEnumConnections** ppEnum) noexcept
    {
        if (!ppEnum)
            return E_POINTER;
        *ppEnum = nullptr;
        return ExceptionBarrier([&]() -> HRESULT {
            std::vector<std::pair<CComPtr<IUnknown>, DWORD>> snapshot;
            {
                std::lock_guard<std::mutex> lock(m_sinkLock);
                for (size_t i = 0; i < m_vec.GetSize(); ++i)
                    if (IUnknown* sink = m_vec.GetAt(i))
                        snapshot.emplace_back(sink, CDV::CookieOf(i));
            }
            std::vector<CONNECTDATA> connections;
            connections.reserve(snapshot.size());
            for (auto& [sink, cookie] : snapshot)
                connections.push_back(CONNECTDATA{sink.Get(), cookie});
            CComObject<CComEnumConnections>* enumerator = nullptr;
            HRESULT hr = CComObject<CComEnumConnections>::CreateInstance(&enumerator);
            if (FAILED(hr))
                return hr;
            CComPtr<IUnknown> holder(enumerator->GetUnknown());
            hr = enumerator->Init(connections.data(), connections.data() + connections.size(), nullptr);
            if (FAILED(hr))
                return hr;
            return enumerator->_InternalQueryInterface(IID_IEnumConnections, reinterpret_cast<void**>(ppEnum));
        });
    }

protected:
    CDV m_vec;
    std::mutex m_sinkLock;

private:
    T* Owner() noexcept { return static_cast<T*>(this); }

    class Point : public IConnectionPoint
    {
    public:
        explicit Point(IConnectionPointImpl* impl) noexcept : m_impl(impl) {}

        STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override
        {
            if (!ppv)
                return E_POINTER;
            *ppv = nullptr;
            if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IConnectionPoint))
                return E_NOINTERFACE;
            *ppv = static_cast<IConnectionPoint*>(this);
            AddRef();
            return S_OK;
        }
        STDMETHOD_(ULONG, AddRef)() override { return m_impl->Owner()->GetUnknown()->AddRef(); }
        STDMETHOD_(ULONG, Release)() override { return m_impl->Owner()->GetUnknown()->Release(); }

        STDMETHOD(GetConnectionInterface)(IID* pIID) override { return m_impl->GetConnectionInterface(pIID); }
        STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** ppCPC) override
        {
            return m_impl->GetConnectionPointContainer(ppCPC);
        }
        STDMETHOD(Advise)(IUnknown* pUnkSink, DWORD* pdwCookie) override { return m_impl->Advise(pUnkSink, pdwCookie); }
        STDMETHOD(Unadvise)(DWORD dwCookie) override { return m_impl->Unadvise(dwCookie); }
        STDMETHOD(EnumConnections)(IEnumConnections** ppEnum) override { return m_impl->EnumConnections(ppEnum); }

    private:
        IConnectionPointImpl* m_impl;
    };

    Point m_point;
};
