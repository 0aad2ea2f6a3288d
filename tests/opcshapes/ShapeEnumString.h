// IEnumString over a copy of texts (what BrowseOPCItemIDs hands out).
#pragma once

#include "tests/opcshapes/ShapeAlloc.h"
#include "tests/opcshapes/ShapeUnknown.h"

#include <string>
#include <vector>

namespace OpcShapes
{
// IEnumString over its own copy of texts, with one cursor that Next, Skip and Reset move and that
// Clone copies.
class CShapeEnumString : public CShapeUnknown<IEnumString>
{
public:
    explicit CShapeEnumString(std::vector<std::wstring> texts, size_t position = 0)
        : m_texts(std::move(texts)), m_position(position) {}

    HRESULT STDMETHODCALLTYPE Next(ULONG celt, LPOLESTR* texts, ULONG* fetched) override
    {
        return Guarded([&] {
            // fetched may be null only when celt is at most 1.
            if (!texts || (celt > 1 && !fetched))
                return E_POINTER;
            ULONG n = 0;
            // Each string handed out is allocated with TaskString and belongs to the caller.
            for (; n < celt && m_position < m_texts.size(); ++n)
                texts[n] = TaskString(m_texts[m_position++]);
            if (fetched)
                *fetched = n;
            // Example: with 3 texts, cursor at 2 and celt 2, one string comes back, *fetched is 1
            // and the result is S_FALSE.
            return n == celt ? S_OK : S_FALSE;
        });
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG celt) override
    {
        size_t left = m_texts.size() - m_position;
        m_position += celt < left ? celt : left;
        // Skipping past the end stops at the end and returns S_FALSE.
        return celt <= left ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override
    {
        m_position = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumString** clone) override
    {
        return Guarded([&] {
            if (!clone)
                return E_POINTER;
            // The clone copies the texts and the cursor, so each advances on its own.
            return (new CShapeEnumString(m_texts, m_position))->QueryInterface(IID_IEnumString, reinterpret_cast<void**>(clone));
        });
    }

private:
    std::vector<std::wstring> m_texts;
    size_t m_position;
};
}
