/*
 * Checks the map pointer for every load and save. It also gives derived classes one way to store a
 * text as a BSTR entry.
 */
#include "foundation/mixins/PropertyMapPersistable.h"

#include "platform/InvalidArgException.h"

void CPropertyMapPersistable::LoadFromPropertyMap(CPropertyMap* map)
{
    EnsureArgument(map != nullptr);
}

void CPropertyMapPersistable::SaveToPropertyMap(CPropertyMap* map)
{
    EnsureArgument(map != nullptr);
}

void CPropertyMapPersistable::PutText(CPropertyMap& map, LPCSTR name, const CString& text)
{
    CComVariant value;
    value.vt = VT_BSTR;
    // AllocSysString makes a new BSTR that value owns and frees at scope end, after the map has
    // taken its own copy.
    value.bstrVal = text.AllocSysString();
    map[name] = value; // a failing copy leaves VT_ERROR in the entry and raises
}
