/*
 * Stores the name, copies it and saves it to a property map under "Name". A change of name goes
 * through SetName, so the hook runs only on a real change.
 */
#include "foundation/mixins/Named.h"

#include "platform/InvalidArgException.h"

CNamed::CNamed(LPCSTR name) : m_name(name)
{
}

// A copy takes the name directly and runs no hook.
CNamed::CNamed(const CNamed& other) : CObject(other), CPropertyMapPersistable(other), m_name(other.m_name)
{
}

CNamed& CNamed::operator=(const CNamed& other)
{
    // Assignment goes through SetName, so the target's hook runs when the name differs.
    if (this != &other)
        SetName(other.m_name);
    return *this;
}

void CNamed::SetName(LPCSTR name)
{
    CString newName(name);
    if (newName == m_name)
        return;
    // The old name is kept before the overwrite so the hook can receive it.
    CString oldName = m_name;
    m_name = newName;
    OnNameChanged(oldName);
}

void CNamed::LoadFromPropertyMap(CPropertyMap* map)
{
    // The base class checks that the map is not null before the call raises.
    CPropertyMapPersistable::LoadFromPropertyMap(map);
    ThrowInvalidArgException();
}

void CNamed::SaveToPropertyMap(CPropertyMap* map)
{
    CPropertyMapPersistable::SaveToPropertyMap(map);
    PutText(*map, "Name", m_name);
}
