// A name holder with the rules of CNamed, without the property-map interface.
#pragma once

#include "platform/Object.h"
#include "platform/String.h"

class CNamedA : public virtual CObject
{
public:
    // Construction stores the name directly, with no hook.
    explicit CNamedA(LPCSTR name = nullptr) : m_name(name) {}
    CNamedA(const CNamedA& other) : CObject(other), m_name(other.m_name) {}
    // Assignment goes through SetName, so the hook runs only when the assigned name differs.
    CNamedA& operator=(const CNamedA& other)
    {
        if (this != &other)
            SetName(other.m_name);
        return *this;
    }

    CString GetName() const { return m_name; }
    void SetName(LPCSTR name)
    {
        // NULL becomes the empty name, and the comparison is case-sensitive.
        CString newName(name);
        if (newName == m_name)
            return;
        // The old name is saved first, because the hook runs after the new name is in place.
        CString oldName = m_name;
        m_name = newName;
        OnNameChanged(oldName);
    }

protected:
    virtual void OnNameChanged(const CString& oldName) { (void)oldName; }

private:
    CString m_name;
};
