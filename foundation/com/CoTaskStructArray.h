// The one owner of a task-allocated array of structures while it is filled for a
// caller. A slot is initialised when it is first reached; until Release, every slot
// reached so far is cleared and the array freed when the owner goes (an early return
// or an exception). Release hands the array, and all it holds, to the caller.
#pragma once

#include "platform/InvalidArgException.h"

#include <objbase.h>

#include <cstddef>
#include <utility>

template <class T, void (*Init)(T*), void (*Clear)(T*)>
class CCoTaskStructArray
{
public:
    CCoTaskStructArray() noexcept = default;
    ~CCoTaskStructArray() { Free(); }
    CCoTaskStructArray(const CCoTaskStructArray&) = delete;
    CCoTaskStructArray& operator=(const CCoTaskStructArray&) = delete;

    // A new array of count slots in place of what is held; false when memory runs out.
    bool Allocate(std::size_t count) noexcept
    {
        Free();
        m_slots = static_cast<T*>(CoTaskMemAlloc(count != 0 ? count * sizeof(T) : 1));
        if (m_slots == nullptr)
            return false;
        m_count = count;
        return true;
    }

    // The slot at index, for a call to fill; it and every slot before it that was not
    // reached yet are initialised and owned from now on.
    T* Slot(std::size_t index)
    {
        EnsureArgument(m_slots != nullptr && index < m_count);
        for (; m_owned <= index; ++m_owned)
            Init(&m_slots[m_owned]);
        return &m_slots[index];
    }
    T& operator[](std::size_t index) { return *Slot(index); }

    // Hands the array to the caller.
    T* Release() noexcept
    {
        m_count = 0;
        m_owned = 0;
        return std::exchange(m_slots, nullptr);
    }

private:
    void Free() noexcept
    {
        for (std::size_t i = 0; i < m_owned; ++i)
            Clear(&m_slots[i]);
        CoTaskMemFree(Release());
    }

    T* m_slots = nullptr;
    std::size_t m_count = 0;
    // Slots [0, m_owned) were initialised and hold what this owner must clear.
    std::size_t m_owned = 0;
};
