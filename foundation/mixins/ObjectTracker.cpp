/*
 * Maps each registered object to the value of a running counter when it was added. GetInstance
 * gives one instance that is built on first use, and Remove drops an entry.
 */
#include "foundation/mixins/ObjectTracker.h"

#include "platform/InvalidArgException.h"

namespace
{
constexpr INT_PTR TrackerBlockSize = 10;
constexpr UINT TrackerHashSize = 17;
}

// The block size and the hash-table size only tune the map's memory. InitHashTable runs while the
// map is still empty.
CObjectTracker::CObjectTracker() : m_objects(TrackerBlockSize)
{
    m_objects.InitHashTable(TrackerHashSize);
}

void CObjectTracker::Add(CObject* object)
{
    EnsureArgument(object != nullptr);
    // Incremented before the duplicate check, so a rejected Add still uses up a number. For
    // example, after 5 adds a duplicate leaves the counter at 6.
    ++m_counter;
    int sequence = 0;
    EnsureArgument(!m_objects.Lookup(object, sequence));
    m_objects.SetAt(object, m_counter);
}

void CObjectTracker::Remove(CObject* object)
{
    EnsureArgument(object != nullptr);
    // RemoveKey fails for an unknown object, which raises.
    EnsureArgument(m_objects.RemoveKey(object) != FALSE);
}

int CObjectTracker::GetSequenceCounter() const
{
    return m_counter;
}

INT_PTR CObjectTracker::GetCount() const
{
    return m_objects.GetCount();
}

CObjectTracker& CObjectTracker::GetInstance()
{
    static CObjectTracker tracker;
    return tracker;
}
