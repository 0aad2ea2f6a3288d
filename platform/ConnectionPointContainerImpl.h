// IConnectionPointContainer over the connection points that T lists in its map:
//     BEGIN_CONNECTION_POINT_MAP(CMyObject)
//         CONNECTION_POINT_ENTRY(IID_IMySink)
//     END_CONNECTION_POINT_MAP()
// Each listed ID needs an IConnectionPointImpl base of T for it.
#pragma once

#include "platform/ComEnum.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"
#include "platform/ConnectionPointLocator.h"
#include "platform/ExceptionBarrier.h"

#include <ocidl.h>
#include <olectl.h>

#include <vector>

using CComEnumConnectionPoints =
    CComEnum<IEnumConnectionPoints, &IID_IEnumConnectionPoints, IConnectionPoint*>;

// T derives from this template and from an IConnectionPointImpl for each entry of its map, so the
// container and its points share one object and one reference count.
template <class T>
class IConnectionPointContainerImpl : public IConnectionPointContainer
{
public:
    // The points, each with a reference (which keeps this object).
    STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** ppEnum) override
    {
        if (!ppEnum)
            return E_POINTER;
        *ppEnum = nullptr;
        return ExceptionBarrier([&]() -> HRESULT {
            std::vector<IConnectionPoint*> points;
            // The visitor returns false, so the map walk goes on through every entry and the
            // snapshot holds all points in map order.
            Owner()->_VisitConnectionPoints([&](REFIID, IConnectionPoint* point) {
                points.push_back(point);
                return false;
            });
            CComObject<CComEnumConnectionPoints>* enumerator = nullptr;
            HRESULT hr = CComObject<CComEnumConnectionPoints>::CreateInstance(&enumerator);
            if (FAILED(hr))
                return hr;
            // holder owns a reference for the rest of the body, so an early return after a failed
            // Init releases the new enumerator; the caller's reference comes from the query below.
            CComPtr<IUnknown> holder(enumerator->GetUnknown());
            hr = enumerator->Init(points.data(), points.data() + points.size(), nullptr);
            if (FAILED(hr))
                return hr;
            return enumerator->_InternalQueryInterface(IID_IEnumConnectionPoints, reinterpret_cast<void**>(ppEnum));
        });
    }

    // The point of riid with a reference; CONNECT_E_NOCONNECTION for any other ID.
    STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** ppCP) override
    {
        if (!ppCP)
            return E_POINTER;
        *ppCP = nullptr;
        // The visitor returns true on the first matching ID, which stops the walk, so when an ID
        // is listed twice the first entry wins.
        Owner()->_VisitConnectionPoints([&](REFIID iid, IConnectionPoint* point) {
            if (!IsEqualIID(iid, riid))
                return false;
            point->AddRef();
            *ppCP = point;
            return true;
        });
        // *ppCP stays NULL when no entry matched; e.g. a map with no entries gives
        // CONNECT_E_NOCONNECTION.
        return *ppCP ? S_OK : CONNECT_E_NOCONNECTION;
    }

private:
    // Valid only because T derives from this class; any other T is undefined behaviour.
    T* Owner() noexcept { return static_cast<T*>(this); }
};

// Opens a public member template inside T that calls visit(iid, point) for each entry in order and
// reports whether a visit stopped the walk.
#define BEGIN_CONNECTION_POINT_MAP(className)                                           \
public:                                                                                 \
    template <class Visitor>                                                            \
    bool _VisitConnectionPoints(Visitor&& visit)                                        \
    {
// The cast to the locator base of &iid compiles only when T has a connection point for that ID, so
// iid must name an IID object, not an expression.
#define CONNECTION_POINT_ENTRY(iid)                                                     \
        if (visit(iid, static_cast<CConnectionPointLocator<&iid>*>(this)->LocateConnectionPoint())) \
            return true;
#define END_CONNECTION_POINT_MAP()                                                      \
        return false;                                                                   \
    }
