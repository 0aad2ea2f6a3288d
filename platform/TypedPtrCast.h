// Turns an element of an untyped pointer collection back into the typed pointer it was
// stored as. Object pointers go through dynamic_cast: in-house classes derive from
// CObject virtually, so a static down-cast is not possible.
#pragma once

#include "platform/Object.h"

#include <type_traits>

template <class TYPE, class STORED>
inline TYPE TypedPtrCast(STORED pointer) noexcept
{
    static_assert(std::is_pointer_v<TYPE>, "typed pointer collections hold pointers");
    if constexpr (std::is_same_v<std::remove_cv_t<STORED>, void*>)
        return static_cast<TYPE>(pointer);
    else
        return dynamic_cast<TYPE>(pointer);
}
