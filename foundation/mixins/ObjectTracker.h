// Registry of live CObjectPlus instances, each with its own sequence number. One
// process-wide instance; no lock: its users serialise access.
#pragma once

#include "platform/Map.h"
#include "platform/Object.h"

class CObjectTracker : public CObject
{
public:
    CObjectTracker();

    CObjectTracker(const CObjectTracker&) = delete;
    CObjectTracker& operator=(const CObjectTracker&) = delete;

    // The counter moves on first; an object registered already then raises
    // CInvalidArgException.
    void Add(CObject* object);
    // Raises CInvalidArgException when the object was not registered.
    void Remove(CObject* object);

    int GetSequenceCounter() const;
    INT_PTR GetCount() const;

    static CObjectTracker& GetInstance();

private:
    int m_counter = 0;
    CMap<CObject*, CObject*, int, int> m_objects;
};
