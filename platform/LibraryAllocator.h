// Allocator of the class library's containers and strings: running out of memory
// raises CMemoryException (the library's own exception), never std::bad_alloc, so
// callers handle every failure of the layer through CException.
#pragma once

#include "platform/MemoryException.h"

#include <cstddef>
#include <limits>
#include <new>

template <class T>
class CLibraryAllocator
{
public:
    using value_type = T;

    CLibraryAllocator() noexcept = default;
    template <class U>
    CLibraryAllocator(const CLibraryAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t count)
    {
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(T))
            ThrowMemoryException();
        void* memory = ::operator new(count * sizeof(T), std::nothrow);
        if (memory == nullptr)
            ThrowMemoryException();
        return static_cast<T*>(memory);
    }

    void deallocate(T* memory, std::size_t) noexcept { ::operator delete(memory); }

    template <class U>
    bool operator==(const CLibraryAllocator<U>&) const noexcept
    {
        return true;
    }

    // One object on the heap; release it with plain delete.
    template <class... Args>
    static T* New(Args&&... args)
    {
        T* object = new (std::nothrow) T(static_cast<Args&&>(args)...);
        if (object == nullptr)
            ThrowMemoryException();
        return object;
    }
};
