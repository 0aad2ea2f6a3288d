/*
 * Defines the root's run-time class, which has no base, and the walk up the base chain behind
 * IsKindOf.
 */
#include "platform/Object.h"

const CRuntimeClass CObject::classCObject = {"CObject", nullptr};

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const noexcept
{
    // A class counts as derived from itself; for example, CObList fails on itself and then matches
    // CObject one step up.
    for (const CRuntimeClass* current = this; current != nullptr; current = current->m_pBaseClass)
        if (current == base)
            return true;
    return false;
}

const CRuntimeClass* CObject::GetRuntimeClass() const noexcept
{
    return RUNTIME_CLASS(CObject);
}

bool CObject::IsKindOf(const CRuntimeClass* runtimeClass) const noexcept
{
    return runtimeClass != nullptr && GetRuntimeClass()->IsDerivedFrom(runtimeClass);
}
