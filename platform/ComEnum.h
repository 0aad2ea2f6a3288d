// A COM enumerator (IEnumString, IEnumUnknown, IEnumConnections,
// IEnumConnectionPoints ...) over its own copy of the elements. Clones share the copy
// and keep their own position. Create it as CComObject<CComEnum<...>>, then Init.
//
// Next sets the fetched count to 0 first; a NULL array, or a NULL fetched count with
// celt other than 1, gives E_INVALIDARG; celt 0 gives S_OK. It returns S_OK when it
// delivered celt elements, S_FALSE when fewer. A failed element copy frees the
// elements of the call and leaves the position. Skip returns S_FALSE when the end
// came first.
#pragma once

#include "platform/ComCopyPolicy.h"
#include "platform/ComMap.h"
#include "platform/ComObject.h"
#include "platform/ComObjectRootEx.h"
#include "platform/ComPtr.h"
#include "platform/ExceptionBarrier.h"

#include <algorithm>
#include <memory>
#include <vector>

template <class Base, const IID* piid, class T, class Copy = CComCopyPolicy<T>>
class CComEnum : public Base, public CComObjectRootEx<CComMultiThreadModel>
{
public:
    BEGIN_COM_MAP(CComEnum)
        COM_INTERFACE_ENTRY_IID(*piid, Base)
    END_COM_MAP()

    // Copies [begin, end); owner (may be NULL) is kept alive while the enumerator lives.
    HRESULT Init(const T* begin, const T* end, IUnknown* owner) noexcept
    {
        return ExceptionBarrier([&]() -> HRESULT {
            auto items = std::make_shared<Items>();
            items->elements.reserve(static_cast<size_t>(end - begin));
            for (const T* from = begin; from != end; ++from) {
                T copy;
                HRESULT hr = Copy::copy(&copy, from);
                if (FAILED(hr))
                    return hr;
                items->elements.push_back(copy);
            }
            ObjectLock lock(this);
            m_items = std::move(items);
            m_position = 0;
            m_owner = owner;
            return S_OK;
        });
    }

    STDMETHOD(Next)(ULONG celt, T* rgelt, ULONG* pceltFetched) override
    {
        if (pceltFetched)
            *pceltFetched = 0;
        if (!rgelt || (celt != 1 && !pceltFetched))
            return E_INVALIDARG;
        return ExceptionBarrier([&]() -> HRESULT {
            ObjectLock lock(this);
            size_t available = m_items ? m_items->elements.size() - m_position : 0;
            ULONG count = static_cast<ULONG>(std::min<size_t>(celt, available));
            for (ULONG i = 0; i < count; ++i) {
                HRESULT hr = Copy::copy(&rgelt[i], &m_items->elements[m_position + i]);
                if (FAILED(hr)) {
                    while (i > 0)
                        Copy::destroy(&rgelt[--i]);
                    return hr;
                }
            }
            m_position += count;
            if (pceltFetched)
                *pceltFetched = count;
            return count == celt ? S_OK : S_FALSE;
        });
    }

    STDMETHOD(Skip)(ULONG celt) override
    {
        ObjectLock lock(this);
        size_t available = m_items ? m_items->elements.size() - m_position : 0;
        size_t count = std::min<size_t>(celt, available);
        m_position += count;
        return count == celt ? S_OK : S_FALSE;
    }

    STDMETHOD(Reset)() override
    {
        ObjectLock lock(this);
        m_position = 0;
        return S_OK;
    }

    STDMETHOD(Clone)(Base** ppEnum) override
    {
        if (!ppEnum)
            return E_INVALIDARG;
        *ppEnum = nullptr;
        return ExceptionBarrier([&]() -> HRESULT {
            CComObject<CComEnum>* clone = nullptr;
            HRESULT hr = CComObject<CComEnum>::CreateInstance(&clone);
            if (FAILED(hr))
                return hr;
            CComPtr<IUnknown> holder(clone->GetUnknown()); // destroys the clone on failure
            {
                ObjectLock lock(this);
                ObjectLock cloneLock(clone);
                clone->m_items = m_items;
                clone->m_position = m_position;
                clone->m_owner = m_owner;
            }
            return clone->_InternalQueryInterface(*piid, reinterpret_cast<void**>(ppEnum));
        });
    }

private:
    struct Items
    {
        std::vector<T> elements;
        Items() = default;
        Items(const Items&) = delete;
        Items& operator=(const Items&) = delete;
        ~Items()
        {
            for (T& element : elements)
                Copy::destroy(&element);
        }
    };

    std::shared_ptr<Items> m_items;
    size_t m_position = 0;
    CComPtr<IUnknown> m_owner;
};
