// A process-wide map from a 32-bit server handle to an object (group, item or
// transaction), with the lock protocol of its lookups:
// - LockObject answers false for handle 0 without locking; otherwise it enters the map's
//   lock; found (and accepted) -> true with the lock still held, the caller releases it
//   with UnlockObject; not found -> the lock is left, false.
// - AddObject draws handles until one is free, holding the lock across the draws and the
//   insertion, so two live objects of one kind never share a handle.
#pragma once

#include "foundation/mixins/HandleGenerator.h"
#include "foundation/sync/SynCriticalSectionLock.h"
#include "opcserver/runtime/CookieManager.h"
#include "platform/Map.h"

#include <windows.h>

// Buckets of a handle map, allocated with the map so the first insertion needs none.
inline constexpr UINT HandleMapHashTableSize = 191;
inline constexpr INT_PTR HandleMapBlockSize = 10;

template <class T, class ARG_T>
class CHandleManager : public CMap<DWORD, DWORD, T, ARG_T>, public CCookieManager
{
public:
    // Draws from the given generator, or from the process-wide one.
    explicit CHandleManager(CHandleGenerator* generator = nullptr)
        : CMap<DWORD, DWORD, T, ARG_T>(HandleMapBlockSize),
          m_generator(generator != nullptr ? generator : &CHandleGenerator::GetProcessGenerator())
    {
        this->InitHashTable(HandleMapHashTableSize, TRUE);
    }

    bool LockObject(DWORD handle, T& object)
    {
        return LockObject(handle, object, [](const T&) { return true; });
    }

    // accept(object) false answers like a missing entry (an item of another group).
    template <class Accept>
    bool LockObject(DWORD handle, T& object, Accept accept)
    {
        if (handle == 0)
            return false;
        EnterLock();
        bool found = false;
        try
        {
            T candidate{};
            found = this->Lookup(handle, candidate) && accept(candidate);
            if (found)
                object = candidate;
        }
        catch (...)
        {
            LeaveLock();
            throw;
        }
        if (!found)
            LeaveLock();
        return found;
    }

    // Leaves the lock that a successful LockObject left held and forgets the object.
    void UnlockObject(T& object)
    {
        EnsureArgument(object != nullptr);
        LeaveLock();
        object = nullptr;
    }

    DWORD AddObject(T object)
    {
        EnsureArgument(object != nullptr);
        CSynCriticalSectionLock lock(&GetLock());
        DWORD handle = m_generator->Generate();
        while (this->PLookup(handle) != nullptr)
            handle = m_generator->Generate();
        this->SetAt(handle, object);
        return handle;
    }

    bool RemoveObject(DWORD handle)
    {
        CSynCriticalSectionLock lock(&GetLock());
        return this->RemoveKey(handle) != FALSE;
    }

private:
    CHandleGenerator* m_generator;
};
