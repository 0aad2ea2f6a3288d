/*
 * Holds a leaf's OPC item property values by property ID. Refresh writes the properties derived
 * from a facts record, RefreshValues writes value, quality and timestamp from the cache record,
 * and both store through SetValue. Readers walk IDs with GetFirstID and GetNextID, whose position
 * is the map entry itself, or take them all with ListIDs, and copy values out with Lookup or
 * GetValue. A failing VARIANT copy becomes a memory exception for E_OUTOFMEMORY and an OLE
 * exception otherwise.
 */
#include "opcserver/runtime/QELLeafPropertyMap.h"

#include "foundation/time/VariantTime.h"
#include "idl/OpcDa.h"
#include "idl/OpcError.h"
#include "opcserver/base/VTQ.h"
#include "opcserver/runtime/VendorPropertyIDs.h"
#include "platform/InvalidArgException.h"
#include "platform/MemoryException.h"
#include "platform/OleException.h"

namespace
{
constexpr INT_PTR PropertyMapBlockSize = 10;
// The leaf has no scan rate of its own: items ask for theirs.
constexpr float ServerScanRate = 0.0f;
// An analog leaf carries its EU limits as properties.
constexpr DWORD AnalogEUType = 1;
// The standard properties below this ID (1 to 6) never have an item ID of their own.
constexpr DWORD FirstPropertyWithItemID = 7;

void ThrowCopyFailure(HRESULT result)
{
    if (result == E_OUTOFMEMORY)
        ThrowMemoryException();
    ThrowOleException(result);
}
}

CQELLeafPropertyMap::CQELLeafPropertyMap() : m_values(PropertyMapBlockSize)
{
}

CQELLeafPropertyMap::~CQELLeafPropertyMap() = default;

bool CQELLeafPropertyMap::GetFirstID(POSITION& position, DWORD& id) const
{
    // The position is the entry itself: the walk needs no copy of the values.
    position = reinterpret_cast<POSITION>(const_cast<CIdToValue::CPair*>(m_values.PGetFirstAssoc()));
    // Delegating to GetNextID turns an empty map (NULL first entry) into false, and otherwise
    // reports the first key and moves the position on.
    return GetNextID(position, id);
}

bool CQELLeafPropertyMap::GetNextID(POSITION& position, DWORD& id) const
{
    if (position == nullptr)
        return false;
    const CIdToValue::CPair* pair = reinterpret_cast<const CIdToValue::CPair*>(position);
    id = pair->key;
    const CIdToValue::CPair* next = m_values.PGetNextAssoc(pair);
    position = reinterpret_cast<POSITION>(const_cast<CIdToValue::CPair*>(next));
    return true;
}

void CQELLeafPropertyMap::ListIDs(DWORD* ids) const
{
    // A NULL buffer is accepted only for an empty map; otherwise ids must have room for GetCount
    // entries.
    EnsureArgument(ids != nullptr || m_values.GetCount() == 0);
    INT_PTR index = 0;
    for (const CIdToValue::CPair* pair = m_values.PGetFirstAssoc(); pair != nullptr; pair = m_values.PGetNextAssoc(pair))
        ids[index++] = pair->key;
}

bool CQELLeafPropertyMap::Lookup(DWORD id, VARIANT* value) const
{
    EnsureArgument(value != nullptr);
    const CIdToValue::CPair* pair = m_values.PLookup(id);
    if (pair == nullptr)
        return false;
    // VariantCopy clears the destination first, so value must already hold an initialised VARIANT;
    // the const_cast only satisfies its non-const source parameter.
    const HRESULT copied = VariantCopy(value, const_cast<VARIANT*>(static_cast<const VARIANT*>(&pair->value)));
    if (FAILED(copied))
        ThrowCopyFailure(copied);
    return true;
}

bool CQELLeafPropertyMap::GetValue(DWORD id, VARIANT* value, HRESULT& result) const
{
    const bool found = Lookup(id, value);
    result = found ? S_OK : OPC_E_INVALID_PID;
    return found;
}

HRESULT CQELLeafPropertyMap::GetItemID(DWORD id) const
{
    // IDs 1 to 6 are refused even when held: ID 5 gives OPC_E_INVALID_PID, while a held ID 7 gives
    // E_FAIL.
    if (id < FirstPropertyWithItemID)
        return OPC_E_INVALID_PID;
    return m_values.PLookup(id) != nullptr ? E_FAIL : OPC_E_INVALID_PID;
}

void CQELLeafPropertyMap::SetValue(DWORD id, const VARIANT& value)
{
    m_values[id] = value; // a failing copy leaves VT_ERROR in the entry and raises
}

void CQELLeafPropertyMap::Refresh(const CQELLeafPropertyFacts& facts)
{
    SetValue(OPC_PROPERTY_DATATYPE, CComVariant(static_cast<short>(facts.canonicalDataType)));
    SetValue(OPC_PROPERTY_ACCESS_RIGHTS, CComVariant(static_cast<int>(facts.accessRights)));
    SetValue(OPC_PROPERTY_SCAN_RATE, CComVariant(ServerScanRate));
    SetValue(OPC_PROPERTY_EU_TYPE, CComVariant(static_cast<int>(facts.euType)));
    // Only euType 1 writes the low and high EU properties; other types leave those IDs as they
    // were.
    if (facts.euType == AnalogEUType)
    {
        SetValue(OPC_PROPERTY_LOW_EU, CComVariant(facts.euLow));
        SetValue(OPC_PROPERTY_HIGH_EU, CComVariant(facts.euHigh));
    }
    SetText(PropertyIdItemID, facts.itemID);
    SetText(PropertyIdItemName, facts.name);
    SetValue(PropertyIdAddable, CComVariant(facts.addable));
    SetValue(PropertyIdVisible, CComVariant(facts.visible));
}

void CQELLeafPropertyMap::RefreshValues(const CVTQ& cache)
{
    SetValue(OPC_PROPERTY_VALUE, cache.GetValue());
    SetValue(OPC_PROPERTY_QUALITY, CComVariant(static_cast<short>(cache.GetQuality())));
    const FILETIME timeStamp = cache.GetTimeStamp();
    DATE local = 0.0;
    // A time outside the DATE range shows as the DATE origin.
    if (!FileTimeToLocalVariantTime(&timeStamp, local))
        local = 0.0;
    // Passing VT_DATE stores the double as a date rather than as VT_R8.
    SetValue(OPC_PROPERTY_TIMESTAMP, CComVariant(local, VT_DATE));
}

void CQELLeafPropertyMap::SetText(DWORD id, const CString& text)
{
    // AllocSysString returns NULL when allocation fails, and the check turns that into the memory
    // exception before the map is touched; the CComVariant frees its BSTR after SetValue has
    // copied it.
    CComVariant value;
    value.vt = VT_BSTR;
    value.bstrVal = text.AllocSysString();
    if (value.bstrVal == nullptr)
        ThrowMemoryException();
    SetValue(id, value);
}
