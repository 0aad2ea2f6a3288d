#include "comhost/EventLogWriterUse.h"

#include "comhost/EventLogWriterFactory.h"

#include <condition_variable>
#include <map>
#include <mutex>

namespace
{
struct WriterUses
{
    std::mutex mutex;
    std::condition_variable released;
    std::map<const CEventLogWriter*, int> counts;
};

// Never destroyed: a worker thread may still report while the process ends.
WriterUses& Uses()
{
    static WriterUses* uses = new WriterUses;
    return *uses;
}

void Count(const CEventLogWriter* writer, int change)
{
    WriterUses& uses = Uses();
    {
        std::lock_guard<std::mutex> lock(uses.mutex);
        int& count = uses.counts[writer];
        count += change;
        if (count != 0)
            return;
        uses.counts.erase(writer);
    }
    uses.released.notify_all();
}
}

CEventLogWriterUse::CEventLogWriterUse()
{
    // Counted first, then checked to be still current: a writer replaced in between may
    // already be on its way out, so the use lets it go and takes the new one.
    for (;;)
    {
        m_writer = GetCurrentEventLogWriter();
        Count(m_writer, 1);
        if (GetCurrentEventLogWriter() == m_writer)
            return;
        Count(m_writer, -1);
    }
}

CEventLogWriterUse::~CEventLogWriterUse()
{
    Count(m_writer, -1);
}

void CEventLogWriterUse::WaitUntilUnused(const CEventLogWriter* writer)
{
    WriterUses& uses = Uses();
    std::unique_lock<std::mutex> lock(uses.mutex);
    uses.released.wait(lock, [&] { return uses.counts.find(writer) == uses.counts.end(); });
}
