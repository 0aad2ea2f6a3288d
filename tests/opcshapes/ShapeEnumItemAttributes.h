// IEnumOPCItemAttributes over a copy of a group's items.
#pragma once

#include "tests/opcshapes/ShapeAlloc.h"
#include "tests/opcshapes/ShapeData.h"
#include "tests/opcshapes/ShapeItem.h"
#include "tests/opcshapes/ShapeUnknown.h"

#include <vector>

namespace OpcShapes
{
// Enumerates its own copy of a group's items, so later changes to the group do not show. Next,
// Skip and Reset move one cursor, and Clone copies the items and the cursor.
class CShapeEnumItemAttributes : public CShapeUnknown<IEnumOPCItemAttributes>
{
public:
    // position lets Clone start a new enumerator at the same place.
    explicit CShapeEnumItemAttributes(std::vector<CShapeItem> items, size_t position = 0)
        : m_items(std::move(items)), m_position(position) {}

    HRESULT STDMETHODCALLTYPE Next(ULONG celt, OPCITEMATTRIBUTES** items, ULONG* fetched) override
    {
        return Guarded([&] {
            if (!items || !fetched)
                return E_POINTER;
            *items = nullptr;
            *fetched = 0;
            size_t left = m_items.size() - m_position;
            // Example: with 5 items, cursor at 3 and celt 4, left is 2 and n is 2, so two entries
            // come back with S_FALSE.
            ULONG n = static_cast<ULONG>(celt < left ? celt : left);
            CTaskArray<OPCITEMATTRIBUTES> result(n);
            for (ULONG i = 0; i < n; ++i) {
                const CShapeItem& item = m_items[m_position + i];
                OPCITEMATTRIBUTES& a = result[i];
                a.szAccessPath = TaskString(item.accessPath);
                a.szItemID = TaskString(item.itemId);
                a.bActive = item.active;
                a.hClient = item.hClient;
                a.hServer = item.hServer;
                a.dwAccessRights = OPC_READABLE | OPC_WRITEABLE;
                a.vtRequestedDataType = item.requestedType;
                a.vtCanonicalDataType = VT_BSTR;
                a.dwEUType = OPC_ENUMERATED;
                // The EU info holds the same value a Read of this handle returns, its kind chosen
                // by hServer % 3. Running out of memory is thrown out of the lambda given to
                // Guarded.
                if (!MakeItemValue(item.hServer, &a.vEUInfo))
                    throw std::bad_alloc();
            }
            // The cursor moves only after all n entries are built, so a throw earlier leaves it
            // where it was.
            m_position += n;
            *items = result.Detach();
            *fetched = n;
            // A celt of 0 returns S_OK with nothing fetched.
            return n == celt ? S_OK : S_FALSE;
        });
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG celt) override
    {
        size_t left = m_items.size() - m_position;
        m_position += celt < left ? celt : left;
        // Skipping past the end stops at the end. Example: 5 items, cursor 4, Skip(3) leaves the
        // cursor at 5 and returns S_FALSE.
        return celt <= left ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override
    {
        m_position = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumOPCItemAttributes** clone) override
    {
        return Guarded([&] {
            if (!clone)
                return E_POINTER;
            return (new CShapeEnumItemAttributes(m_items, m_position))
                ->QueryInterface(IID_IEnumOPCItemAttributes, reinterpret_cast<void**>(clone));
        });
    }

private:
    std::vector<CShapeItem> m_items;
    size_t m_position;
};
}
