// The foundation's set: the class library's map from a key to itself (each value equals
// its key). Instances serve texts, GUIDs, DWORDs, WORDs and object pointers.
#pragma once

#include "platform/Map.h"

template <class KEY, class ARG_KEY>
class CSet : public CMap<KEY, ARG_KEY, KEY, ARG_KEY>
{
public:
    using Base = CMap<KEY, ARG_KEY, KEY, ARG_KEY>;

    explicit CSet(INT_PTR blockSize = 10) : Base(blockSize) {}

    void Add(ARG_KEY key) { this->SetAt(key, key); }
    // true when the key was there.
    bool Remove(ARG_KEY key) { return this->RemoveKey(key) != FALSE; }
    bool Contains(ARG_KEY key) const { return this->PLookup(key) != nullptr; }

    // The entry at position; position moves on to the next one first, so the entry
    // just returned may be removed during the walk.
    KEY GetNext(POSITION& position) const
    {
        KEY key{};
        KEY value{};
        this->GetNextAssoc(position, key, value);
        return key;
    }
};
