// One read-write page between two no-access pages: a record copied flush against either
// end shows any read outside it as an access violation.
#pragma once

#include "mbus/decoding/MBusRecordLayout.h"

#include <windows.h>

#include <cstring>

// One read-write page between two no-access pages.
class GuardedPage
{
public:
    GuardedPage()
    {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        m_pageSize = info.dwPageSize;
        m_base = static_cast<BYTE*>(VirtualAlloc(nullptr, 3 * m_pageSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        DWORD old;
        m_guarded = m_base && VirtualProtect(m_base, m_pageSize, PAGE_NOACCESS, &old) &&
                    VirtualProtect(m_base + 2 * m_pageSize, m_pageSize, PAGE_NOACCESS, &old);
    }
    ~GuardedPage() { VirtualFree(m_base, 0, MEM_RELEASE); }
    GuardedPage(const GuardedPage&) = delete;
    GuardedPage& operator=(const GuardedPage&) = delete;

    bool Ready() const { return m_guarded; }
    // The bytes copied so that they end where the page ends.
    MBusRecord AtEnd(const BYTE* bytes, int length)
    {
        BYTE* at = m_base + 2 * m_pageSize - length;
        std::memcpy(at, bytes, length);
        return MBusRecord{at, length};
    }
    // The bytes copied to the start of the page.
    MBusRecord AtStart(const BYTE* bytes, int length)
    {
        std::memcpy(m_base + m_pageSize, bytes, length);
        return MBusRecord{m_base + m_pageSize, length};
    }

private:
    BYTE* m_base = nullptr;
    DWORD m_pageSize = 0;
    bool m_guarded = false;
};
