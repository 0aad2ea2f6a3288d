/*
 * A token joins a per-process mark to a process-wide counter. Enter evicts the oldest entries
 * until there is room, then appends. Take scans linearly from the oldest entry.
 */
#include "opcserver/objects/QELContinuationPoints.h"

#include <atomic>

CString CQELContinuationPoints::MakeToken()
{
    // A counter shared by every server of the process, behind a mark of this process's
    // start, so that no token is issued twice.
    static std::atomic<ULONGLONG> counter{0};
    // The mark is computed once, on first use, from the performance counter XORed with the process
    // ID shifted into the high 32 bits.
    static const ULONGLONG processMark = [] {
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        return static_cast<unsigned long long>(now.QuadPart) ^ (static_cast<unsigned long long>(GetCurrentProcessId()) << 32);
    }();
    CString token;
    // The counter is incremented before use, so the third token of the process is the 16-digit hex
    // mark, a dash and "3".
    token.Format("%016llX-%llX", processMark, static_cast<unsigned long long>(++counter));
    return token;
}

CString CQELContinuationPoints::Enter(CQELBranchBase* branch, ULONG generation, const CBrowseListPosition& position)
{
    // Popping until the size is below Capacity before the push keeps the table at 1000 entries or
    // fewer.
    while (m_entries.size() >= Capacity)
        m_entries.pop_front();
    CEntry entry;
    entry.token = MakeToken();
    entry.branch = branch;
    entry.generation = generation;
    entry.position = position;
    m_entries.push_back(entry);
    return entry.token;
}

bool CQELContinuationPoints::Take(LPCSTR token, CQELBranchBase* branch, ULONG generation,
                                  CBrowseListPosition& position)
{
    for (auto entry = m_entries.begin(); entry != m_entries.end(); ++entry)
    {
        if (entry->token != token)
            continue;
        // A token found under another branch or generation fails but stays in the table, so its
        // own browse can still take it.
        if (entry->branch != branch || entry->generation != generation)
            return false;
        position = entry->position;
        m_entries.erase(entry);
        return true;
    }
    return false;
}
