/*
 * Keeps an event's attribute values in a map keyed by attribute ID. SetValue runs the
 * OnAttributeChanged hook when a value changes, while Assign and the copy constructor fill the map
 * directly and run none. Lookup and GetValue hand out copies.
 */
#include "opcserver/base/events/OPCEventAttributeValues.h"

#include "foundation/mixins/StoreWithChangeHook.h"
#include "platform/InvalidArgException.h"

#include <utility>

COPCEventAttributeValues::COPCEventAttributeValues(const COPCEventAttributeValues& other)
    : CObject(other), m_values(BlockSize)
{
    Assign(other);
}

void COPCEventAttributeValues::Assign(const COPCEventAttributeValues& other)
{
    if (&other == this)
        return;
    m_values.RemoveAll();
    for (const auto* pair = other.m_values.PGetFirstAssoc(); pair != nullptr; pair = other.m_values.PGetNextAssoc(pair))
        m_values.SetAt(pair->key, pair->value);
}

bool COPCEventAttributeValues::Lookup(DWORD id, VARIANT& out) const
{
    const auto* pair = m_values.PLookup(id);
    if (pair == nullptr)
        return false;
    // Copying first and detaching second means out is written only after the copy has succeeded.
    CComVariant copy(pair->value);
    copy.Detach(&out);
    return true;
}

CComVariant COPCEventAttributeValues::GetValue(DWORD id) const
{
    const auto* pair = m_values.PLookup(id);
    EnsureArgument(pair != nullptr);
    return pair->value;
}

void COPCEventAttributeValues::SetValue(DWORD id, const VARIANT& value)
{
    // Copied before the map is touched: a failing copy leaves no entry behind.
    CComVariant newValue(value);
    // For a new ID, the map inserts VT_EMPTY, and that is the old value the hook receives.
    StoreWithChangeHook(m_values[id] /* VT_EMPTY when it was absent */, std::move(newValue),
                        [&](const CComVariant& oldValue) { OnAttributeChanged(id, oldValue); });
}

void COPCEventAttributeValues::SetValueAndNotify(DWORD id, const VARIANT& value)
{
    SetValue(id, value);
    // The hook is always told the old value was VT_EMPTY, whatever was stored before.
    OnAttributeChanged(id, CComVariant());
}

bool COPCEventAttributeValues::IsEqual(const COPCEventAttributeValues& other) const
{
    // Equal counts, plus every key found in the other map with an equal value, mean both maps hold
    // the same entries.
    if (m_values.GetCount() != other.m_values.GetCount())
        return false;
    for (const auto* pair = m_values.PGetFirstAssoc(); pair != nullptr; pair = m_values.PGetNextAssoc(pair))
    {
        const auto* match = other.m_values.PLookup(pair->key);
        if (match == nullptr || pair->value != match->value)
            return false;
    }
    return true;
}
