#include "platform/ComDynamicUnkArray.h"

#include <utility>

DWORD CComDynamicUnkArray::Add(CComPtr<IUnknown>& sink) noexcept
{
    // Freed slots are reused before the array grows.
    for (size_t i = 0; i < m_slots.size(); ++i) {
        if (!m_slots[i]) {
            m_slots[i] = std::move(sink);
            return CookieOf(i);
        }
    }
    size_t used = m_slots.size();
    // Example: four full slots grow to eight, and the sink goes to index 4 with cookie 5.
    size_t grown = used == 0 ? InitialSize : used * 2;
    if (grown > m_maximumSize)
        return 0;
    // resize can throw; catching keeps the noexcept promise, and the sink stays with the caller
    // because it is moved only after the growth.
    try {
        m_slots.resize(grown);
    } catch (...) {
        return 0; // no memory: the advise limit
    }
    m_slots[used] = std::move(sink);
    return CookieOf(used);
}

CComPtr<IUnknown> CComDynamicUnkArray::Remove(DWORD cookie) noexcept
{
    if (cookie == 0 || cookie > m_slots.size())
        return CComPtr<IUnknown>();
    // Moving out leaves the slot NULL, so the next Add can reuse it.
    return std::move(m_slots[cookie - 1]);
}
