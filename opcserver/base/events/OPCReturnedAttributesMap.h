// The attribute-ID list an event subscription returns, per event category. The map
// owns its lists. A category without a list answers the one process-wide empty list.
#pragma once

#include "opcserver/base/events/OPCEAIDList.h"
#include "platform/Map.h"

#include <windows.h>

#include <memory>

class COPCReturnedAttributesMap : public virtual CObject
{
public:
    static constexpr INT_PTR BlockSize = 10;

    COPCReturnedAttributesMap() : m_lists(BlockSize) {}
    COPCReturnedAttributesMap(const COPCReturnedAttributesMap&) = delete;
    COPCReturnedAttributesMap& operator=(const COPCReturnedAttributesMap&) = delete;
    ~COPCReturnedAttributesMap() override;

    // Enters the list; a category that has one already, or a NULL list, raises
    // CInvalidArgException.
    void Set(DWORD category, std::unique_ptr<COPCEAIDList> list);
    // Deletes a list the category has, then enters the new one.
    void Replace(DWORD category, std::unique_ptr<COPCEAIDList> list);
    // The category's list, or the shared empty list; never NULL.
    const COPCEAIDList* Get(DWORD category) const;
    bool Contains(DWORD category) const { return m_lists.PLookup(category) != nullptr; }
    INT_PTR GetCount() const { return m_lists.GetCount(); }
    void RemoveAll() noexcept;
    // RemoveAll, then a copy of every list of the other under its category; onto
    // itself: nothing.
    void Assign(const COPCReturnedAttributesMap& other);

    // The list every map answers for a category without one.
    static const COPCEAIDList* GetEmptyList();

private:
    CMap<DWORD, DWORD, COPCEAIDList*, COPCEAIDList*> m_lists;
};
