// COM classes built on the layer, shared by the layer's tests.
#pragma once

#include "platform/ComCoClass.h"
#include "platform/ComMap.h"
#include "platform/ComModule.h"
#include "platform/ComObject.h"
#include "platform/ComObjectRootEx.h"
#include "platform/ComPtr.h"
#include "platform/ComTearOffObjectBase.h"
#include "platform/InvalidArgException.h"
#include "platform/ConnectionPointContainerImpl.h"
#include "platform/ConnectionPointImpl.h"

#include <gtest/gtest.h>

#include <ocidl.h>

#include <atomic>
#include <new>

// COM in the multithreaded apartment for each test.
class ComTest : public testing::Test
{
protected:
    // Each test joins the multithreaded apartment, and TearDown's CoUninitialize pairs with it.
    void SetUp() override { ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)); }
    void TearDown() override { CoUninitialize(); }
};

// AddRef followed by Release leaves the count as it was and returns it; the exact-count checks in
// these tests depend on Release reporting the true count.
inline LONG RefCount(IUnknown* object)
{
    object->AddRef();
    return static_cast<LONG>(object->Release());
}

// A sink for the outgoing interface the tests use (IPropertyNotifySink).
class CTestSink : public IPropertyNotifySink, public CComObjectRootEx<CComMultiThreadModel>
{
public:
    BEGIN_COM_MAP(CTestSink)
        COM_INTERFACE_ENTRY(IPropertyNotifySink)
    END_COM_MAP()

    STDMETHOD(OnChanged)(DISPID id) override
    {
        // Records the last property id and counts every call.
        lastId = id;
        ++calls;
        return S_OK;
    }
    STDMETHOD(OnRequestEdit)(DISPID) override { return S_OK; }

    std::atomic<int> calls{0};
    std::atomic<DISPID> lastId{0};
};

class CTestObject;

// IEnumString as a cached tear-off of CTestObject, working on the owner's state.
class CTestTearOff : public CComTearOffObjectBase<CTestObject>, public IEnumString
{
public:
    BEGIN_COM_MAP(CTestTearOff)
        COM_INTERFACE_ENTRY(IEnumString)
    END_COM_MAP()

    STDMETHOD(Next)(ULONG, LPOLESTR*, ULONG* fetched) override;
    STDMETHOD(Skip)(ULONG) override;
    // Reset and Clone do not touch the owner's position.
    STDMETHOD(Reset)() override { return S_OK; }
    STDMETHOD(Clone)(IEnumString**) override { return E_NOTIMPL; }
};

extern const CLSID CLSID_LayerTestObject;

// A creatable object with two interfaces, a connection point and a tear-off.
class CTestObject : public IConnectionPointContainerImpl<CTestObject>,
                    public IConnectionPointImpl<CTestObject, &IID_IPropertyNotifySink>,
                    public IPersist,
                    public IEnumUnknown,
                    public CComObjectRootEx<CComMultiThreadModel>,
                    public CComCoClass<CTestObject, &CLSID_LayerTestObject>
{
public:
    // Declares no registry script. In the COM map below, IPersist is listed first and so supplies
    // the identity IUnknown, and the IEnumString tear-off is made on first query and kept in
    // m_tearOff.
    DECLARE_NO_REGISTRY()

    BEGIN_COM_MAP(CTestObject)
        COM_INTERFACE_ENTRY(IPersist)
        COM_INTERFACE_ENTRY(IEnumUnknown)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
        COM_INTERFACE_ENTRY_CACHED_TEAR_OFF(IID_IEnumString, CTestTearOff, m_tearOff)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CTestObject)
        CONNECTION_POINT_ENTRY(IID_IPropertyNotifySink)
    END_CONNECTION_POINT_MAP()

    HRESULT FinalConstruct()
    {
        // The counter goes up before any failure, so a failed construction still counts as
        // constructed.
        ++constructed;
        if (failConstruction == 1)
            return E_ACCESSDENIED;
        if (failConstruction == 2)
            throw std::bad_alloc();
        return S_OK;
    }
    // Runs when the last reference goes, and also after a failed FinalConstruct.
    void FinalRelease() { ++released; }

    STDMETHOD(GetClassID)(CLSID* clsid) override
    {
        *clsid = CLSID_LayerTestObject;
        return S_OK;
    }
    STDMETHOD(Next)(ULONG, IUnknown**, ULONG* fetched) override
    {
        if (fetched)
            *fetched = 0;
        // Fetches nothing: each call only advances position and gives S_FALSE with a count of 0.
        ++position;
        return S_FALSE;
    }
    STDMETHOD(Skip)(ULONG count) override
    {
        position += static_cast<int>(count);
        return S_OK;
    }
    STDMETHOD(Reset)() override { return S_OK; }
    STDMETHOD(Clone)(IEnumUnknown**) override { return E_NOTIMPL; }

    int position = 0; // shared with the tear-off
    // Holds the IEnumString tear-off once QueryInterface has made it.
    CComPtr<IUnknown> m_tearOff;

    static inline std::atomic<int> failConstruction{0}; // 1: an HRESULT, 2: an exception
    static inline std::atomic<int> constructed{0};
    static inline std::atomic<int> released{0};
};

inline STDMETHODIMP CTestTearOff::Next(ULONG, LPOLESTR*, ULONG* fetched)
{
    // Holds the owner's lock while changing its position, because owner and tear-off share that
    // field.
    CTestObject::ObjectLock lock(m_pOwner);
    if (fetched)
        *fetched = 0;
    ++m_pOwner->position;
    return S_FALSE;
}

inline STDMETHODIMP CTestTearOff::Skip(ULONG count)
{
    CTestObject::ObjectLock lock(m_pOwner);
    m_pOwner->position += static_cast<int>(count);
    return S_OK;
}

// A new object held by its IUnknown; raw gives the class pointer.
template <class C>
CComPtr<IUnknown> MakeObject(CComObject<C>** raw = nullptr)
{
    CComObject<C>* object = nullptr;
    EXPECT_HRESULT_SUCCEEDED(CComObject<C>::CreateInstance(&object));
    // raw is set even when creation failed, and then it is nullptr.
    if (raw)
        *raw = object;
    // A failed creation yields an empty pointer; the EXPECT above has already recorded the
    // failure.
    return CComPtr<IUnknown>(object ? object->GetUnknown() : nullptr);
}
