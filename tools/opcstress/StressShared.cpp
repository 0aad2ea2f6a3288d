/*
 * Implements the state that a stress run's client threads share: an operation counter they draw
 * from without a lock, and two bounded pools of server and group records guarded by one mutex.
 * Add, Pick and Take all hold that mutex, and Pick and Take share one helper that chooses a
 * uniform random index. ReleaseAll empties both pools under the lock but lets the records go after
 * it.
 */
#include "tools/opcstress/StressShared.h"

CStressShared::CStressShared(long operations, const StressMix& mix, std::vector<std::wstring> itemIDs)
    : m_budget(operations), m_mix(mix), m_itemIDs(std::move(itemIDs))
{
    // Kept for the life of the process: a server thread may call one after the run.
    for (size_t i = 0; i < SinkCount; ++i)
        m_sinks.push_back(new CStressSink);
}

bool CStressShared::TakeOperation()
{
    if (m_stopping.load())
        return false;
    // fetch_add claims a slot before checking it, so with a budget of 3 and 3 already done a
    // thread sees 3, fails, and takes its increment back; m_done can briefly pass the budget but
    // settles at it.
    if (m_done.fetch_add(1) >= m_budget)
    {
        m_done.fetch_sub(1);
        return false;
    }
    return true;
}

template <class Record>
std::shared_ptr<Record> CStressShared::Pick(std::vector<std::shared_ptr<Record>>& pool, std::mt19937& random,
                                            bool take)
{
    if (pool.empty())
        return nullptr;
    // The index runs from 0 to size-1 inclusive, and the empty check above keeps size-1 from
    // wrapping.
    const size_t index = std::uniform_int_distribution<size_t>(0, pool.size() - 1)(random);
    std::shared_ptr<Record> record = pool[index];
    if (take)
        pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(index));
    return record;
}

bool CStressShared::AddServer(std::shared_ptr<CServerRecord> server)
{
    std::lock_guard<std::mutex> lock(m_poolLock);
    // A full pool returns false and leaves the record with the caller.
    if (m_servers.size() >= MaxSharedServers)
        return false;
    m_servers.push_back(std::move(server));
    return true;
}

std::shared_ptr<CServerRecord> CStressShared::PickServer(std::mt19937& random)
{
    std::lock_guard<std::mutex> lock(m_poolLock);
    return Pick(m_servers, random, false);
}

std::shared_ptr<CServerRecord> CStressShared::TakeServer(std::mt19937& random)
{
    std::lock_guard<std::mutex> lock(m_poolLock);
    return Pick(m_servers, random, true);
}

bool CStressShared::AddGroup(std::shared_ptr<CGroupRecord> group)
{
    std::lock_guard<std::mutex> lock(m_poolLock);
    if (m_groups.size() >= MaxSharedGroups)
        return false;
    m_groups.push_back(std::move(group));
    return true;
}

std::shared_ptr<CGroupRecord> CStressShared::PickGroup(std::mt19937& random)
{
    std::lock_guard<std::mutex> lock(m_poolLock);
    return Pick(m_groups, random, false);
}

std::shared_ptr<CGroupRecord> CStressShared::TakeGroup(std::mt19937& random)
{
    std::lock_guard<std::mutex> lock(m_poolLock);
    return Pick(m_groups, random, true);
}

void CStressShared::ReleaseAll()
{
    std::vector<std::shared_ptr<CServerRecord>> servers;
    std::vector<std::shared_ptr<CGroupRecord>> groups;
    {
        std::lock_guard<std::mutex> lock(m_poolLock);
        servers.swap(m_servers);
        groups.swap(m_groups);
    }
    // The records go outside the lock: a server's final release runs here.
    groups.clear();
    servers.clear();
}
