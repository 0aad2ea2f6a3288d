/*
 * Implements the string-array owner. m_owned marks how far slots have been cleared and claimed, so
 * Free releases only strings this object placed and never reads caller slots it has not touched.
 */
#include "foundation/com/CoTaskStringArray.h"

#include "platform/InvalidArgException.h"

#include <utility>

CCoTaskStringArray::CCoTaskStringArray(LPOLESTR* slots, std::size_t count) noexcept
    : m_slots(slots), m_count(count)
{
}

CCoTaskStringArray::~CCoTaskStringArray()
{
    Free();
}

bool CCoTaskStringArray::Allocate(std::size_t count) noexcept
{
    Free();
    // Zero slots still get a one-byte block, so a NULL result always means out of memory.
    m_slots = static_cast<LPOLESTR*>(CoTaskMemAlloc(count != 0 ? count * sizeof(LPOLESTR) : 1));
    if (m_slots == nullptr)
        return false;
    m_ownsArray = true;
    m_count = count;
    for (std::size_t i = 0; i < count; ++i)
        m_slots[i] = nullptr;
    // Every slot is already NULL, so all of them count as owned at once.
    m_owned = count;
    return true;
}

LPOLESTR* CCoTaskStringArray::Slot(std::size_t index)
{
    EnsureArgument(m_slots != nullptr && index < m_count);
    // Slots are claimed in order. For example, with m_owned 1, Slot(3) clears slots 1, 2 and 3 and
    // leaves m_owned at 4.
    for (; m_owned <= index; ++m_owned)
        m_slots[m_owned] = nullptr;
    return &m_slots[index];
}

LPOLESTR* CCoTaskStringArray::Release() noexcept
{
    m_count = 0;
    m_owned = 0;
    m_ownsArray = false;
    // Returns the array without freeing anything; from here on the strings belong to the caller.
    return std::exchange(m_slots, nullptr);
}

void CCoTaskStringArray::Free() noexcept
{
    for (std::size_t i = 0; i < m_owned; ++i)
        CoTaskMemFree(std::exchange(m_slots[i], nullptr));
    if (m_ownsArray)
        CoTaskMemFree(m_slots);
    // Reuses Release to reset the pointer and counts, leaving the object empty for Allocate or
    // destruction.
    Release();
}
