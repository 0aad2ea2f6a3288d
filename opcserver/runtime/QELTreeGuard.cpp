#include "opcserver/runtime/QELTreeGuard.h"

CQELTreeGuard::CQELTreeGuard()
{
    InitializeSRWLock(&m_lock);
}

CQELTreeGuard& CQELTreeGuard::GetInstance()
{
    // Never destroyed: an RPC thread may still ask during process exit.
    static CQELTreeGuard* const instance = new CQELTreeGuard;
    return *instance;
}

void CQELTreeGuard::EnterExclusive(bool newGeneration)
{
    AcquireSRWLockExclusive(&m_lock);
    if (newGeneration)
        ++m_generation;
}
