// The values of a leaf's OPC item properties: property ID to VARIANT, in the class
// library's 17-bucket hash map, so walks come bucket by bucket. The leaf owns one and
// guards it with its own lock; this class has none.
//
// Refresh fills 1, 5, 6, 7, (103, 102 for an analog leaf), 15000, 15001, 15009, 15008;
// RefreshValues fills 2, 3, 4 from the cache record. Nothing is ever removed but by
// RemoveAll (the leaf empties the map when it is detached).
#pragma once

#include "opcserver/runtime/QELLeafPropertyFacts.h"
#include "platform/ComVariant.h"
#include "platform/Map.h"

#include <windows.h>

class CVTQ;

class CQELLeafPropertyMap : public virtual CObject
{
public:
    CQELLeafPropertyMap();
    ~CQELLeafPropertyMap() override;

    INT_PTR GetCount() const noexcept { return m_values.GetCount(); }
    // Walk of the IDs in the map's order; the caller holds the position.
    bool GetFirstID(POSITION& position, DWORD& id) const;
    bool GetNextID(POSITION& position, DWORD& id) const;
    // Every ID in walk order into ids, which holds GetCount entries.
    void ListIDs(DWORD* ids) const;

    // A copy of the value into value (cleared first) when the map holds the ID.
    bool Lookup(DWORD id, VARIANT* value) const;
    // As Lookup; result S_OK when found, else OPC_E_INVALID_PID.
    bool GetValue(DWORD id, VARIANT* value, HRESULT& result) const;
    // No property has an item ID of its own: IDs 1 to 6 and IDs the map does not hold
    // give OPC_E_INVALID_PID, the other held IDs E_FAIL.
    HRESULT GetItemID(DWORD id) const;

    // Stores a copy under the ID. A failing copy leaves the entry VT_ERROR holding the
    // failure and raises it.
    void SetValue(DWORD id, const VARIANT& value);
    void RemoveAll() noexcept { m_values.RemoveAll(); }

    void Refresh(const CQELLeafPropertyFacts& facts);
    // Value, quality and the timestamp as local time (milliseconds kept).
    void RefreshValues(const CVTQ& cache);

private:
    using CIdToValue = CMap<DWORD, DWORD, CComVariant, const CComVariant&>;

    void SetText(DWORD id, const CString& text);

    CIdToValue m_values;
};
