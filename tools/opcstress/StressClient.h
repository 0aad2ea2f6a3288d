// One client thread of the stress run: draws operations from the mix with its own
// seeded generator and makes them on its own servers and groups and on the shared
// ones, accepting any answer (the run looks for crashes, hangs and leftovers, not for
// results). It keeps its last operations where the run can print them.
#pragma once

#include "tools/opcstress/StressOperation.h"
#include "tools/opcstress/StressRecords.h"
#include "tools/opcstress/StressShared.h"

#include <array>
#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <vector>

class CStressClient
{
public:
    static constexpr size_t HistorySize = 16;
    static constexpr size_t MaxOwnServers = 2;
    static constexpr size_t MaxOwnGroups = 6;
    static constexpr size_t MaxEnumerators = 4;

    CStressClient(CStressShared& shared, int index, unsigned seed, bool trace);
    CStressClient(const CStressClient&) = delete;
    CStressClient& operator=(const CStressClient&) = delete;

    // The thread's body: operations until the budget is spent, then its records go.
    void Run();
    bool IsFinished() const { return m_finished.load(); }
    // "t<index> (thread <id>): <oldest> ... <newest>" with each operation's result.
    std::string DescribeHistory() const;

private:
    HRESULT Perform(StressOperation operation);
    void Record(StressOperation operation, HRESULT hr);

    std::shared_ptr<CServerRecord> PickServer();
    std::shared_ptr<CGroupRecord> PickGroup();
    std::shared_ptr<CGroupRecord> TakeGroup();
    void KeepGroup(std::shared_ptr<CGroupRecord> group);
    void KeepEnumerator(IUnknown* pointer, CEnumeratorRecord::Kind kind);
    const std::wstring& PickItemID();
    std::wstring PickGroupName();
    bool Chance(int percent);

    HRESULT Connect();
    HRESULT ReleaseServer();
    HRESULT AddGroup();
    HRESULT RemoveGroup();
    HRESULT GetGroupByName();
    HRESULT GetStatus();
    HRESULT GroupEnumerator();
    HRESULT EnumeratorStep();
    HRESULT ReleaseEnumerator();
    HRESULT ItemIORead();
    HRESULT ItemIOWrite();
    HRESULT AddItems();
    HRESULT RemoveItems();
    HRESULT SetName();
    HRESULT CloneGroup();
    HRESULT SetActive();
    HRESULT SetItemsActive();
    HRESULT SyncRead();
    HRESULT SyncWrite();
    HRESULT AsyncRead(bool write);
    HRESULT Refresh();
    HRESULT Cancel();
    HRESULT Advise();
    HRESULT Unadvise();
    HRESULT ItemEnumerator();
    HRESULT ReleaseGroup();

    // The known item handles of a group (a few of them, at random, for one call).
    std::vector<OPCHANDLE> PickItems(CGroupRecord& group);
    // A group and some of its items; false when there is no group or it has no items.
    bool PickGroupWithItems(std::shared_ptr<CGroupRecord>& group, std::vector<OPCHANDLE>& handles);
    void RememberCancelID(CGroupRecord& group, DWORD cancelID);

    CStressShared& m_shared;
    const int m_index;
    const bool m_trace;
    std::mt19937 m_random;
    std::vector<int> m_operations; // the mix as a list to draw from
    std::vector<std::shared_ptr<CServerRecord>> m_servers;
    std::vector<std::shared_ptr<CGroupRecord>> m_groups;
    std::vector<std::unique_ptr<CEnumeratorRecord>> m_enumerators;
    DWORD m_transactionID = 0;
    std::atomic<DWORD> m_threadID{0};
    std::atomic<bool> m_finished{false};
    // Operation and result of the last ones, written by this thread only.
    std::array<std::atomic<long long>, HistorySize> m_history{};
    std::atomic<size_t> m_historyCount{0};
};
