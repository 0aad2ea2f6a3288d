// The one owner of task-allocated strings while they are filled into an array for a
// caller: either an array it allocates itself or slots the caller handed in. Until
// Release, every string placed so far is freed and its slot cleared when the owner
// goes (an early return or an exception), and an array it allocated is freed too;
// Release hands all of it to the caller.
#pragma once

#include <objbase.h>

#include <cstddef>

class CCoTaskStringArray
{
public:
    CCoTaskStringArray() noexcept = default;
    // The caller's slots: only the strings placed into them are owned.
    CCoTaskStringArray(LPOLESTR* slots, std::size_t count) noexcept;
    ~CCoTaskStringArray();
    CCoTaskStringArray(const CCoTaskStringArray&) = delete;
    CCoTaskStringArray& operator=(const CCoTaskStringArray&) = delete;

    // A new array of count NULL slots in place of what is held; false when memory runs
    // out.
    bool Allocate(std::size_t count) noexcept;
    // The slot at index, for a CoTaskAlloc* call to fill; it and every slot before it
    // that was not reached yet are cleared and owned from now on.
    LPOLESTR* Slot(std::size_t index);
    LPOLESTR& operator[](std::size_t index) { return *Slot(index); }
    // Hands the strings, and an allocated array, to the caller.
    LPOLESTR* Release() noexcept;

private:
    void Free() noexcept;

    LPOLESTR* m_slots = nullptr;
    std::size_t m_count = 0;
    // Slots [0, m_owned) hold NULL or a string of this owner.
    std::size_t m_owned = 0;
    bool m_ownsArray = false;
};
