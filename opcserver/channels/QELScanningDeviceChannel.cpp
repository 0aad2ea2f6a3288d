/*
 * Adds periodic scanning on a third thread. The channel keeps m_nextDue, the earliest next-due
 * time over the schedule entries, under the channel lock; OnTagDueChanged keeps it current, and a
 * lowered value sets the wake event so the waiting thread computes a new wait. Each
 * PeriodicScanOnce waits until that time and collects the due leaves under the lock, while a
 * scan-pass depth suppresses per-tag updates. It recomputes m_nextDue once at the end of the pass,
 * then refreshes the collected leaves outside the lock and caches a failure's HRESULT when a read
 * throws.
 */
#include "opcserver/channels/QELScanningDeviceChannel.h"

#include "foundation/sync/SynCriticalSectionLock.h"
#include "foundation/threads/DefaultWaitTimeout.h"
#include "foundation/threads/SurvivingStep.h"
#include "foundation/threads/ThreadErrorSink.h"
#include "foundation/time/TickClock.h"
#include "opcserver/channels/PeriodicScanThread.h"
#include "opcserver/runtime/QELLeaf.h"
#include "opcserver/runtime/QELTag.h"
#include "platform/InvalidArgException.h"

#include <algorithm>

namespace
{
// The least wait after an early wake-up, in ms.
constexpr LONGLONG EarlyWakeWait = 10;
}

CQELScanningDeviceChannel::CQELScanningDeviceChannel()
{
    Construct();
}

CQELScanningDeviceChannel::CQELScanningDeviceChannel(LPCSTR name)
{
    Construct();
    SetName(name);
}

void CQELScanningDeviceChannel::Construct()
{
    m_nextDue = NeverDueTime;
    // With the flag cleared, new entries and writes cause no read-back; values reach the cache
    // through the periodic scan.
    SetRefreshFlag(false);
    // The wake event must exist before the thread that waits on it is created.
    EnsureArgument(m_wakeEvent.CreateUnsignaled(FALSE) != FALSE);
    m_periodicScanThread.reset(CreatePeriodicScanThread());
    EnsureArgument(m_periodicScanThread != nullptr);
    NameThreads();
}

CQELScanningDeviceChannel::~CQELScanningDeviceChannel()
{
    // A destructor cannot raise: a broken rule is reported.
    if (m_scanPassDepth != 0)
        CThreadErrorSink::GetInstance().ReportSurvived(GetPeriodicScanThreadName().c_str(),
                                                       "Channel deleted during a scan pass.");
    // The scan thread is destroyed before the event it waits on is closed.
    m_periodicScanThread.reset();
    m_wakeEvent.CloseIfOpen();
}

LONGLONG CQELScanningDeviceChannel::GetNextDueTime()
{
    CSynCriticalSectionLock lock(&GetChannelLock());
    return m_nextDue;
}

void CQELScanningDeviceChannel::Resume()
{
    // Checked here because the base clears the paused flag; the periodic thread's Continue must
    // still run exactly once per pause.
    if (!IsPaused())
        return;
    CQELDeviceChannel::Resume();
    m_periodicScanThread->Continue();
}

void CQELScanningDeviceChannel::StartScanThreads()
{
    CQELDeviceChannel::StartScanThreads();
    EnsureArgument(m_periodicScanThread->Start());
}

void CQELScanningDeviceChannel::StopScanThreads()
{
    // Both stops are requested before any wait, so the scan-management thread winds down while the
    // periodic thread is being joined.
    RequestScanThreadsStop();
    m_periodicScanThread->Stop();
    // The base drops the schedule only after the periodic thread has stopped, so no pass can still
    // be using a tag that gets deleted.
    CQELDeviceChannel::StopScanThreads();
}

void CQELScanningDeviceChannel::RequestScanThreadsStop()
{
    m_periodicScanThread->RequestStopWhileRunning();
    // Ends the wait for the next due time now, not when that time comes.
    m_wakeEvent.Set();
    CQELDeviceChannel::RequestScanThreadsStop();
}

void CQELScanningDeviceChannel::Pause()
{
    if (IsPaused())
        return;
    m_periodicScanThread->Pause();
    CQELDeviceChannel::Pause();
}

void CQELScanningDeviceChannel::OnTagDueChanged(CQELTag* tag, LONGLONG previousDue)
{
    EnsureArgument(tag != nullptr);
    CSynCriticalSectionLock lock(&GetChannelLock());
    EnsureArgument(m_scanPassDepth >= 0);
    // During a pass, due changes are ignored, because EndScanPass recomputes from every entry
    // once.
    if (m_scanPassDepth > 0)
        return;
    const LONGLONG newDue = tag->GetNextDueTime();
    // An earlier due time can only lower the minimum: with previous 200, new 150 and m_nextDue
    // 180, the minimum becomes 150. A later due time matters only if this tag held the minimum,
    // that is previousDue == m_nextDue, and then a full recompute runs.
    if (newDue < previousDue)
    {
        if (newDue < m_nextDue)
            SetNextDue(newDue);
    }
    else if (previousDue == m_nextDue)
        RecomputeNextDue();
}

void CQELScanningDeviceChannel::PeriodicScanOnce()
{
    LONGLONG now = 0;
    // False means a stop was asked for, or a full-length default wait timed out; either way the
    // cycle scans nothing.
    if (!WaitUntilDue(now))
        return;
    CLeafList leaves(BatchListBlockSize);
    CollectDueLeaves(now, leaves);
    // Lets the scan-management and IO threads run before a possibly long series of reads.
    Sleep(0);
    if (!leaves.IsEmpty())
        ScanLeaves(leaves);
}

CPeriodicScanThread* CQELScanningDeviceChannel::CreatePeriodicScanThread()
{
    return new CPeriodicScanThread(this);
}

void CQELScanningDeviceChannel::OnNextDueChanged(LONGLONG previous)
{
    // Only a lowered due time wakes the thread; a later one is picked up when the current wait
    // ends.
    if (m_nextDue < previous)
        m_wakeEvent.Set();
}

void CQELScanningDeviceChannel::ScanLeaves(CLeafList& leaves)
{
    const std::string threadName = GetPeriodicScanThreadName();
    for (POSITION position = leaves.GetHeadPosition(); position != nullptr;)
    {
        // A stop waits for one leaf's read at most; the schedule goes with the stop.
        if (!m_periodicScanThread->ShouldRun())
            return;
        CQELLeaf* const leaf = leaves.GetNext(position);
        const HRESULT result = RunSurvivingStep(threadName.c_str(), [&] {
            EnsureArgument(leaf != nullptr);
            RefreshLeaf(leaf);
        });
        // The leaf != nullptr test covers a step that failed on its own null check.
        if (FAILED(result) && leaf != nullptr)
            CacheFailedScan(leaf, result);
    }
}

void CQELScanningDeviceChannel::SetNextDue(LONGLONG dueTime)
{
    if (dueTime == m_nextDue)
        return;
    const LONGLONG previous = m_nextDue;
    m_nextDue = dueTime;
    OnNextDueChanged(previous);
}

void CQELScanningDeviceChannel::RecomputeNextDue()
{
    // Both callers here hold the channel lock while this walks the map. With no entries the result
    // is NeverDueTime, which WaitUntilDue treats as having no deadline.
    LONGLONG earliest = NeverDueTime;
    CTagMap& tags = GetTagMap();
    for (POSITION position = tags.GetStartPosition(); position != nullptr;)
    {
        CQELLeaf* leaf = nullptr;
        CQELTag* tag = nullptr;
        tags.GetNextAssoc(position, leaf, tag);
        EnsureArgument(tag != nullptr);
        earliest = std::min(earliest, tag->GetNextDueTime());
    }
    SetNextDue(earliest);
}

void CQELScanningDeviceChannel::BeginScanPass()
{
    EnsureArgument(m_scanPassDepth >= 0);
    ++m_scanPassDepth;
}

void CQELScanningDeviceChannel::EndScanPass()
{
    EnsureArgument(m_scanPassDepth > 0);
    if (m_scanPassDepth == 1)
    {
        // Depth 0 again even when the recomputation fails, so the channel stays usable.
        m_scanPassDepth = 0;
        RecomputeNextDue();
    }
    else
        --m_scanPassDepth;
}

std::string CQELScanningDeviceChannel::GetPeriodicScanThreadName()
{
    return m_periodicScanThread->GetWorkerName();
}

void CQELScanningDeviceChannel::NameThreads()
{
    CQELDeviceChannel::NameThreads();
    if (m_periodicScanThread != nullptr)
        m_periodicScanThread->SetWorkerName(("Channel " + std::string(GetName()) + " periodic scan").c_str());
}

bool CQELScanningDeviceChannel::WaitUntilDue(LONGLONG& now)
{
    now = GetTickCount64Plus();
    LONGLONG least = 0;
    for (;;)
    {
        // The stop is looked at before every wait: its end must not hang on the tick
        // clock reaching a due time.
        if (!m_periodicScanThread->ShouldRun())
            return false;
        const LONGLONG due = GetNextDueTime();
        LONGLONG wait = DefaultWaitTimeout;
        if (due != NeverDueTime)
            wait = due <= now ? 0 : std::min<LONGLONG>(due - now, DefaultWaitTimeout);
        wait = std::max(wait, least);
        least = EarlyWakeWait;
        const DWORD waited = m_wakeEvent.Wait(static_cast<DWORD>(wait));
        // Only a timeout of the full default length returns false; a shorter timeout or a wake
        // goes on to check the due time.
        if (waited == WAIT_TIMEOUT && wait == DefaultWaitTimeout)
            return false;
        now = GetTickCount64Plus();
        // The due time is read again, because the wake may mean that an earlier due time was set.
        if (now >= GetNextDueTime())
            return true;
    }
}

void CQELScanningDeviceChannel::CollectDueLeaves(LONGLONG now, CLeafList& leaves)
{
    CSynCriticalSectionLock lock(&GetChannelLock());
    BeginScanPass();
    const std::string threadName = GetPeriodicScanThreadName();
    CTagMap& tags = GetTagMap();
    for (POSITION position = tags.GetStartPosition(); position != nullptr;)
    {
        CQELLeaf* leaf = nullptr;
        CQELTag* tag = nullptr;
        tags.GetNextAssoc(position, leaf, tag);
        // A broken entry is skipped, not the pass.
        RunSurvivingStep(threadName.c_str(), [&] {
            EnsureArgument(leaf != nullptr && tag != nullptr);
            if (!tag->IsDue(now))
                return;
            // The scan time recorded is the collection time now; the read itself happens later,
            // outside the lock, in ScanLeaves.
            tag->SetLastScanTime(now);
            leaves.AddTail(leaf);
        });
    }
    EndScanPass();
}

void CQELScanningDeviceChannel::CacheFailedScan(CQELLeaf* leaf, HRESULT result)
{
    RunSurvivingStep(GetPeriodicScanThreadName().c_str(),
                     [&] { leaf->UpdateCache(GetTickCount64Plus(), CVTQ(), result); });
}
