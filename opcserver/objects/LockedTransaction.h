// A transaction looked up in the process-wide transaction-handle map, held for a scope:
// the map's lock is held from the lookup until Unlock or the end of the scope.
#pragma once

#include "opcserver/runtime/ProcessHandleMaps.h"

#include <windows.h>

class CQELTransaction;

class CLockedTransaction
{
public:
    explicit CLockedTransaction(DWORD handle) { GetTransactionHandleMap().LockObject(handle, m_transaction); }
    ~CLockedTransaction() { Unlock(); }
    CLockedTransaction(const CLockedTransaction&) = delete;
    CLockedTransaction& operator=(const CLockedTransaction&) = delete;

    explicit operator bool() const noexcept { return m_transaction != nullptr; }
    CQELTransaction* operator->() const noexcept { return m_transaction; }
    CQELTransaction* Get() const noexcept { return m_transaction; }
    void Unlock()
    {
        if (m_transaction != nullptr)
            GetTransactionHandleMap().UnlockObject(m_transaction);
    }

private:
    CQELTransaction* m_transaction = nullptr;
};
