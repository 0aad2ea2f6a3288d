/*
 * Keeps subconditions by name in a CMap of raw pointers that the map owns. Add takes each object
 * from a unique_ptr, Remove and RemoveAll delete what they drop, and the destructor ends in
 * RemoveAll. Set is Remove followed by Add, so replacing an entry never trips Add's duplicate
 * check. Assign rebuilds the map from copy-constructed copies of the other map's entries.
 */
#include "opcserver/base/events/OPCEventSubconditionMap.h"

#include "platform/InvalidArgException.h"

COPCEventSubconditionMap::~COPCEventSubconditionMap()
{
    RemoveAll();
}

void COPCEventSubconditionMap::Assign(const COPCEventSubconditionMap& other)
{
    if (&other == this)
        return;
    RemoveAll();
    for (const auto* pair = other.m_subconditions.PGetFirstAssoc(); pair != nullptr;
         pair = other.m_subconditions.PGetNextAssoc(pair))
        Add(std::make_unique<COPCEventSubcondition>(*pair->value));
}

void COPCEventSubconditionMap::Add(std::unique_ptr<COPCEventSubcondition> subcondition)
{
    // Without the duplicate check, SetAt would overwrite the stored pointer and the old
    // subcondition would be lost undeleted.
    EnsureArgument(subcondition != nullptr && !Contains(subcondition->GetName()));
    // Release comes only after SetAt returns, so if SetAt throws, the unique_ptr still holds the
    // object and deletes it.
    m_subconditions.SetAt(subcondition->GetName(), subcondition.get());
    subcondition.release(); // owned by the map from here on
}

void COPCEventSubconditionMap::Add(LPCSTR name, LPCSTR definition, DWORD severity, LPCSTR description)
{
    Add(std::make_unique<COPCEventSubcondition>(name, definition, severity, description));
}

void COPCEventSubconditionMap::Set(std::unique_ptr<COPCEventSubcondition> subcondition)
{
    EnsureArgument(subcondition != nullptr);
    // A false result from Remove is ignored: setting a name that is not present simply adds it.
    Remove(subcondition->GetName());
    Add(std::move(subcondition));
}

void COPCEventSubconditionMap::Set(LPCSTR name, LPCSTR definition, DWORD severity, LPCSTR description)
{
    Set(std::make_unique<COPCEventSubcondition>(name, definition, severity, description));
}

bool COPCEventSubconditionMap::Remove(LPCSTR name)
{
    COPCEventSubcondition* subcondition = nullptr;
    // The lookup yields the pointer so the object can be deleted once its key is gone.
    if (!Lookup(name, subcondition))
        return false;
    m_subconditions.RemoveKey(name);
    delete subcondition;
    return true;
}

bool COPCEventSubconditionMap::Lookup(LPCSTR name, COPCEventSubcondition*& subcondition) const
{
    EnsureArgument(name != nullptr);
    return m_subconditions.Lookup(name, subcondition) != FALSE;
}

bool COPCEventSubconditionMap::Contains(LPCSTR name) const
{
    EnsureArgument(name != nullptr);
    return m_subconditions.PLookup(name) != nullptr;
}

void COPCEventSubconditionMap::RemoveAll() noexcept
{
    // Every value is deleted before the map is emptied; after RemoveAll the pointers could no
    // longer be reached.
    for (auto* pair = m_subconditions.PGetFirstAssoc(); pair != nullptr; pair = m_subconditions.PGetNextAssoc(pair))
        delete pair->value;
    m_subconditions.RemoveAll();
}
