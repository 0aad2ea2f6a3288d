// What the client threads of a stress run share: the operation budget, the mix, the
// item IDs, the servers and groups several threads use at once, the sinks, and the gate
// that keeps new servers from being created while the component is unloaded.
#pragma once

#include "tools/opcstress/StressOperation.h"
#include "tools/opcstress/StressRecords.h"
#include "tools/opcstress/StressSink.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <string>
#include <vector>

class CStressShared
{
public:
    static constexpr size_t MaxSharedServers = 3;
    static constexpr size_t MaxSharedGroups = 8;
    static constexpr size_t SinkCount = 4;

    CStressShared(long operations, const StressMix& mix, std::vector<std::wstring> itemIDs);

    // Counts one operation; false once the budget is spent or the run is stopping.
    bool TakeOperation();
    long GetOperationsDone() const { return m_done.load(); }
    void Stop() { m_stopping = true; }
    bool IsStopping() const { return m_stopping.load(); }

    const StressMix& GetMix() const { return m_mix; }
    // A client keeps its first servers for the whole run instead of replacing them.
    bool KeepsServers() const { return m_keepServers; }
    void SetKeepServers(bool keep) { m_keepServers = keep; }
    const std::vector<std::wstring>& GetItemIDs() const { return m_itemIDs; }
    CStressSink* GetSink(size_t index) { return m_sinks[index % m_sinks.size()]; }

    // Shared pools: Add gives the record back when the pool is full; Pick gives a
    // random one (or none); Take removes a random one.
    bool AddServer(std::shared_ptr<CServerRecord> server);
    std::shared_ptr<CServerRecord> PickServer(std::mt19937& random);
    std::shared_ptr<CServerRecord> TakeServer(std::mt19937& random);
    bool AddGroup(std::shared_ptr<CGroupRecord> group);
    std::shared_ptr<CGroupRecord> PickGroup(std::mt19937& random);
    std::shared_ptr<CGroupRecord> TakeGroup(std::mt19937& random);
    // Lets every shared record go (at the end of the run).
    void ReleaseAll();

    // Held (shared) while a server object is created; the unload holds it alone.
    std::shared_mutex& GetComponentGate() { return m_componentGate; }
    // Read and written under the gate.
    bool m_componentRunning = true;

private:
    template <class Record>
    static std::shared_ptr<Record> Pick(std::vector<std::shared_ptr<Record>>& pool, std::mt19937& random, bool take);

    const long m_budget;
    std::atomic<long> m_done{0};
    std::atomic<bool> m_stopping{false};
    StressMix m_mix;
    bool m_keepServers = false;
    std::vector<std::wstring> m_itemIDs;
    std::vector<CStressSink*> m_sinks;
    std::mutex m_poolLock;
    std::vector<std::shared_ptr<CServerRecord>> m_servers;
    std::vector<std::shared_ptr<CGroupRecord>> m_groups;
    std::shared_mutex m_componentGate;
};
