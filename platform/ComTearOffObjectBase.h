// Base of a tear-off: an interface implementation that lives in an object of its own
// but belongs to an owner object, whose identity and reference count it shares.
// m_pOwner gives the tear-off's methods the owner's state (and lock).
#pragma once

#include "platform/ComObjectRootEx.h"

template <class Owner, class ThreadModel = CComMultiThreadModel>
class CComTearOffObjectBase : public CComObjectRootEx<ThreadModel>
{
public:
    using OwnerClass = Owner;

    Owner* m_pOwner = nullptr;
};
