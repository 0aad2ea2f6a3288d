// A pointer array (CPtrArray) whose members take and return TYPE pointers. It does
// not own the objects. Elements are read by value; write them with SetAt.
#pragma once

#include "platform/TypedPtrCast.h"

template <class BASE_CLASS, class TYPE>
class CTypedPtrArray : public BASE_CLASS
{
    using Stored = typename BASE_CLASS::ElementType;

public:
    TYPE GetAt(INT_PTR index) const { return TypedPtrCast<TYPE>(BASE_CLASS::GetAt(index)); }
    TYPE operator[](INT_PTR index) const { return GetAt(index); }
    void SetAt(INT_PTR index, TYPE element) { BASE_CLASS::SetAt(index, static_cast<Stored>(element)); }
    void SetAtGrow(INT_PTR index, TYPE element) { BASE_CLASS::SetAtGrow(index, static_cast<Stored>(element)); }
    INT_PTR Add(TYPE element) { return BASE_CLASS::Add(static_cast<Stored>(element)); }
    void InsertAt(INT_PTR index, TYPE element, INT_PTR count = 1)
    {
        BASE_CLASS::InsertAt(index, static_cast<Stored>(element), count);
    }
};
