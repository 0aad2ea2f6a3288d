// The name of an object (node, channel, group, property ...): one narrow text, compared
// exactly, with a hook that runs after each real change.
#pragma once

#include "foundation/mixins/PropertyMapPersistable.h"

class CNamed : public virtual CPropertyMapPersistable, public virtual CObject
{
public:
    // NULL gives the empty name.
    explicit CNamed(LPCSTR name = nullptr);
    CNamed(const CNamed& other);
    CNamed& operator=(const CNamed& other);

    CString GetName() const { return m_name; }
    // NULL counts as empty; an equal name (case-sensitive) changes nothing and runs no
    // hook. Otherwise the hook runs with the old name, the new one already in place.
    void SetName(LPCSTR name);

    // Not supported: always raises CInvalidArgException.
    void LoadFromPropertyMap(CPropertyMap* map) override;
    // Sets "Name" to the name as VT_BSTR.
    void SaveToPropertyMap(CPropertyMap* map) override;

protected:
    virtual void OnNameChanged(const CString& oldName) { (void)oldName; }

private:
    CString m_name;
};
