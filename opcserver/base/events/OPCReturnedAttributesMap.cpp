/*
 * Owns one heap COPCEAIDList per event category in a CMap of raw pointers. Set takes the list from
 * a unique_ptr, Replace deletes an existing list first, and RemoveAll and the destructor delete
 * every list. Get falls back to a file-scope empty list, so callers never receive NULL.
 */
#include "opcserver/base/events/OPCReturnedAttributesMap.h"

#include "platform/InvalidArgException.h"

namespace
{
// Built at start-up, destroyed at exit.
const COPCEAIDList emptyList;
}

COPCReturnedAttributesMap::~COPCReturnedAttributesMap()
{
    RemoveAll();
}

const COPCEAIDList* COPCReturnedAttributesMap::GetEmptyList()
{
    return &emptyList;
}

void COPCReturnedAttributesMap::Set(DWORD category, std::unique_ptr<COPCEAIDList> list)
{
    EnsureArgument(list != nullptr && !Contains(category));
    // As in the other owning maps, release comes only after SetAt returns, so an exception from
    // SetAt leaves the list with the unique_ptr.
    m_lists.SetAt(category, list.get());
    list.release(); // owned by the map from here on
}

void COPCReturnedAttributesMap::Replace(DWORD category, std::unique_ptr<COPCEAIDList> list)
{
    EnsureArgument(list != nullptr);
    COPCEAIDList* old = nullptr;
    if (m_lists.Lookup(category, old))
    {
        // The key is removed before Set, otherwise Set's duplicate check would raise.
        m_lists.RemoveKey(category);
        delete old;
    }
    Set(category, std::move(list));
}

const COPCEAIDList* COPCReturnedAttributesMap::Get(DWORD category) const
{
    COPCEAIDList* list = nullptr;
    // A pointer returned here stays valid only until Replace, RemoveAll or destruction deletes
    // that list.
    return m_lists.Lookup(category, list) ? list : GetEmptyList();
}

void COPCReturnedAttributesMap::RemoveAll() noexcept
{
    for (POSITION position = m_lists.GetStartPosition(); position != nullptr;)
    {
        DWORD category = 0;
        COPCEAIDList* list = nullptr;
        // GetNextAssoc advances the position before the list is deleted, so the walk is unaffected
        // by the delete.
        m_lists.GetNextAssoc(position, category, list);
        delete list;
    }
    m_lists.RemoveAll();
}

void COPCReturnedAttributesMap::Assign(const COPCReturnedAttributesMap& other)
{
    if (&other == this)
        return;
    RemoveAll();
    for (POSITION position = other.m_lists.GetStartPosition(); position != nullptr;)
    {
        DWORD category = 0;
        COPCEAIDList* list = nullptr;
        other.m_lists.GetNextAssoc(position, category, list);
        // Each list is copy-constructed, so the two maps never share a list.
        Set(category, std::make_unique<COPCEAIDList>(*list));
    }
}
