// The sinks of a connection point: slots of interface pointers, created with 4 slots
// on the first Add and doubled when full, at most MaximumSize slots. A sink's cookie
// is its slot index plus 1; a slot freed by Remove is reused by the next Add.
// Not locked: the connection point guards it.
#pragma once

#include "platform/ComPtr.h"

#include <objbase.h>

#include <cstddef>
#include <vector>

class CComDynamicUnkArray
{
public:
    static constexpr size_t InitialSize = 4;
    static constexpr size_t MaximumSize = 0x40000000;

    explicit CComDynamicUnkArray(size_t maximumSize = MaximumSize) noexcept : m_maximumSize(maximumSize) {}

    // Takes sink into the first free slot; its cookie, or 0 (sink left to the caller)
    // when the array cannot grow.
    DWORD Add(CComPtr<IUnknown>& sink) noexcept;
    // The sink of a used slot, which becomes free; empty for any other cookie.
    CComPtr<IUnknown> Remove(DWORD cookie) noexcept;

    size_t GetSize() const noexcept { return m_slots.size(); }
    // The sink in a slot, NULL when the slot is free.
    IUnknown* GetAt(size_t index) const noexcept { return m_slots[index]; }
    static DWORD CookieOf(size_t index) noexcept { return static_cast<DWORD>(index + 1); }

private:
    std::vector<CComPtr<IUnknown>> m_slots;
    size_t m_maximumSize;
};
