// The root of every COM object class: its reference count and its lock (a critical
// section under the multithreaded model), and the default construction hooks.
// CComObject and its relatives supply IUnknown on top of it.
#pragma once

#include "platform/ComMultiThreadModel.h"

#include <windows.h>

template <class ThreadModel>
class CComObjectRootEx
{
public:
    using ThreadModelType = ThreadModel;

    // Holds the object's lock for a scope.
    class ObjectLock
    {
    public:
        explicit ObjectLock(CComObjectRootEx* object) noexcept : m_object(object) { m_object->Lock(); }
        ~ObjectLock() { m_object->Unlock(); }
        ObjectLock(const ObjectLock&) = delete;
        ObjectLock& operator=(const ObjectLock&) = delete;

    private:
        CComObjectRootEx* m_object;
    };

    CComObjectRootEx() noexcept = default;
    CComObjectRootEx(const CComObjectRootEx&) = delete;
    CComObjectRootEx& operator=(const CComObjectRootEx&) = delete;

    ULONG InternalAddRef() noexcept { return static_cast<ULONG>(ThreadModel::Increment(&m_dwRef)); }
    ULONG InternalRelease() noexcept { return static_cast<ULONG>(ThreadModel::Decrement(&m_dwRef)); }
    // Adds a reference only while the count is above 0: an object whose count has
    // reached 0 is being destroyed (or not yet handed out) and is never revived.
    bool InternalTryAddRef() noexcept
    {
        LONG count = ThreadModel::CompareExchange(&m_dwRef, 0, 0);
        while (count > 0)
        {
            const LONG seen = ThreadModel::CompareExchange(&m_dwRef, count + 1, count);
            if (seen == count)
                return true;
            count = seen;
        }
        return false;
    }

    void Lock() noexcept { m_critsec.Lock(); }
    void Unlock() noexcept { m_critsec.Unlock(); }

    // Creation steps, in this order: one reference held for the duration, the lock
    // initialised (its failure is the creation's), then FinalConstruct.
    void InternalFinalConstructAddRef() noexcept { InternalAddRef(); }
    void InternalFinalConstructRelease() noexcept { InternalRelease(); }
    HRESULT InitialConstruct() noexcept { return m_critsec.Init(); }

    // Hooks a class may hide with its own.
    HRESULT FinalConstruct() { return S_OK; }
    void FinalRelease() {}
    static void ObjectMain(bool /*starting*/) {}

    LONG m_dwRef = 0;
    typename ThreadModel::CriticalSection m_critsec;
};
