// Saving an object's values to, and loading them from, a property map (value name to
// VARIANT).
#pragma once

#include "platform/ComVariant.h"
#include "platform/Map.h"
#include "platform/Object.h"
#include "platform/String.h"

using CPropertyMap = CMap<CString, LPCSTR, CComVariant, const CComVariant&>;

class CPropertyMapPersistable : public virtual CObject
{
public:
    // Both only check the map unless a class overrides them.
    virtual void LoadFromPropertyMap(CPropertyMap* map);
    virtual void SaveToPropertyMap(CPropertyMap* map);

protected:
    // Sets map[name] to the text as VT_BSTR (thread's ANSI code page), replacing an entry.
    static void PutText(CPropertyMap& map, LPCSTR name, const CString& text);
};
