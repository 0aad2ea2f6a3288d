// An object whose IUnknown is another object's: QueryInterface, AddRef and Release go
// to the outer object. Used for the implementation part of a tear-off.
#pragma once

#include <objbase.h>

template <class Base>
class CComContainedObject : public Base
{
public:
    explicit CComContainedObject(IUnknown* outer) noexcept : m_pOuterUnknown(outer) {}

    STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override { return m_pOuterUnknown->QueryInterface(iid, ppv); }
    STDMETHOD_(ULONG, AddRef)() override { return m_pOuterUnknown->AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return m_pOuterUnknown->Release(); }

    IUnknown* m_pOuterUnknown;
};
