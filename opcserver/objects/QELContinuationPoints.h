// The continuation points of one server's IOPCBrowse::Browse: each token names the
// branch being browsed, the tree generation, the list walked (leaves or child branches)
// and the cursor to the element after the last one returned. A token is good once:
// taking it back removes the entry. The table holds at most Capacity entries, the
// oldest evicted first, so abandoned browses cannot grow it without bound. Tokens are
// unique in the process and never issued twice, so an evicted, reused or other server's
// token is simply not found. The server's object lock guards the table.
#pragma once

#include "platform/Position.h"
#include "platform/String.h"

#include <windows.h>

#include <deque>

class CQELBranchBase;

// Where a browse of a branch's children stands.
struct CBrowseListPosition
{
    static constexpr int LeafList = 1;
    static constexpr int BranchList = 2;

    int list = LeafList;
    // The collection's cursor to the element after the last one walked, as GetNext
    // leaves it; opaque, and NULL can also mean that the list has ended. Unused until
    // started.
    POSITION position = nullptr;
    // False until the walk of the list begins.
    bool started = false;
};

class CQELContinuationPoints
{
public:
    static constexpr size_t Capacity = 1000;

    // A new token for the position.
    CString Enter(CQELBranchBase* branch, ULONG generation, const CBrowseListPosition& position);
    // Removes the entry of token and gives its position; false when the token is not an
    // entry of this table for that branch and generation.
    bool Take(LPCSTR token, CQELBranchBase* branch, ULONG generation, CBrowseListPosition& position);
    size_t GetCount() const noexcept { return m_entries.size(); }

private:
    struct CEntry
    {
        CString token;
        CQELBranchBase* branch = nullptr;
        ULONG generation = 0;
        CBrowseListPosition position;
    };

    static CString MakeToken();

    std::deque<CEntry> m_entries; // oldest first
};
