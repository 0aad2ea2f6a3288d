// A pointer list (CPtrList or CObList) whose members take and return TYPE pointers.
// It does not own the objects.
#pragma once

#include "platform/Position.h"
#include "platform/TypedPtrCast.h"

// Each getter passes the stored element through TypedPtrCast. A void* element is cast back
// statically. Any other element goes through dynamic_cast, so an object that is not a TYPE reads
// as null. Each setter up-casts TYPE to the base's element type before storing it.
template <class BASE_CLASS, class TYPE>
class CTypedPtrList : public BASE_CLASS
{
    using Stored = typename BASE_CLASS::ElementType;

public:
    // Forwards the block size to the base list unchanged; 10 is the default.
    explicit CTypedPtrList(INT_PTR blockSize = 10) : BASE_CLASS(blockSize) {}

    TYPE GetHead() const { return TypedPtrCast<TYPE>(BASE_CLASS::GetHead()); }
    TYPE GetTail() const { return TypedPtrCast<TYPE>(BASE_CLASS::GetTail()); }
    TYPE RemoveHead() { return TypedPtrCast<TYPE>(BASE_CLASS::RemoveHead()); }
    TYPE RemoveTail() { return TypedPtrCast<TYPE>(BASE_CLASS::RemoveTail()); }
    TYPE GetNext(POSITION& position) const { return TypedPtrCast<TYPE>(BASE_CLASS::GetNext(position)); }
    TYPE GetPrev(POSITION& position) const { return TypedPtrCast<TYPE>(BASE_CLASS::GetPrev(position)); }
    TYPE GetAt(POSITION position) const { return TypedPtrCast<TYPE>(BASE_CLASS::GetAt(position)); }

    // The static_cast turns the typed pointer into the base's stored type, either void* or the
    // object base, so the base list never sees TYPE.
    POSITION AddHead(TYPE element) { return BASE_CLASS::AddHead(static_cast<Stored>(element)); }
    POSITION AddTail(TYPE element) { return BASE_CLASS::AddTail(static_cast<Stored>(element)); }
    void SetAt(POSITION position, TYPE element) { BASE_CLASS::SetAt(position, static_cast<Stored>(element)); }
    POSITION InsertBefore(POSITION position, TYPE element)
    {
        return BASE_CLASS::InsertBefore(position, static_cast<Stored>(element));
    }
    POSITION InsertAfter(POSITION position, TYPE element)
    {
        return BASE_CLASS::InsertAfter(position, static_cast<Stored>(element));
    }
    // The search compares the up-cast pointer, so it matches by stored address; startAfter is
    // passed on unchanged and defaults to null.
    POSITION Find(TYPE element, POSITION startAfter = nullptr) const
    {
        return BASE_CLASS::Find(static_cast<Stored>(element), startAfter);
    }
};
