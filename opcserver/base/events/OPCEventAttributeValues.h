// The values of an event's attributes by attribute ID. Values compare by the rule of
// CComVariant's ==: both VT_NULL are equal, other types must match, and the value is
// compared exactly (texts case-sensitively).
#pragma once

#include "platform/ComVariant.h"
#include "platform/Map.h"

#include <windows.h>

class COPCEventAttributeValues : public virtual CObject
{
public:
    static constexpr INT_PTR BlockSize = 10;

    COPCEventAttributeValues() : m_values(BlockSize) {}
    COPCEventAttributeValues(const COPCEventAttributeValues& other);
    COPCEventAttributeValues& operator=(const COPCEventAttributeValues&) = delete;

    // Empties the map, then copies every entry; no hook runs. Onto itself: nothing.
    void Assign(const COPCEventAttributeValues& other);
    // A copy of the value into out (cleared first); false when the ID is absent.
    bool Lookup(DWORD id, VARIANT& out) const;
    // The value; an absent ID raises CInvalidArgException.
    CComVariant GetValue(DWORD id) const;
    // Stores the value; when it differs from the old one (VT_EMPTY when absent),
    // OnAttributeChanged runs with the old value.
    void SetValue(DWORD id, const VARIANT& value);
    // SetValue, then OnAttributeChanged with VT_EMPTY in any case.
    void SetValueAndNotify(DWORD id, const VARIANT& value);
    void RemoveAll() { m_values.RemoveAll(); }
    INT_PTR GetCount() const { return m_values.GetCount(); }
    // The same IDs with equal values.
    bool IsEqual(const COPCEventAttributeValues& other) const;

protected:
    virtual void OnAttributeChanged(DWORD id, const CComVariant& oldValue)
    {
        (void)id;
        (void)oldValue;
    }

private:
    CMap<DWORD, DWORD, CComVariant, const CComVariant&> m_values;
};
