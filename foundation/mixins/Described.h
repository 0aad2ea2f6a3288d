// A description text (e.g. of an event category).
#pragma once

#include "foundation/mixins/PropertyMapPersistable.h"

class CDescribed : public virtual CObject
{
public:
    // A text, a string-resource id below 0x10000, or NULL (empty).
    explicit CDescribed(LPCSTR description = nullptr);

    CString GetDescription() const { return m_description; }
    // Runs the hook when the text really changed.
    void SetDescription(LPCSTR description);

    virtual void OnDescriptionChanged() {}
    // Not supported: always raises CInvalidArgException.
    virtual void LoadFromPropertyMap(CPropertyMap* map);
    // Sets "Description" to the description as VT_BSTR.
    virtual void SaveToPropertyMap(CPropertyMap* map);

private:
    CString m_description;
};
