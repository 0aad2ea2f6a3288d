// The device channel that also reads its leaves on a schedule. It keeps one number for
// the whole schedule, the next due time (the earliest due time of all its entries), and
// a periodic-scan thread sleeps until then (at most 500 ms at a time), stamps every due
// entry as scanned under the channel lock, and reads the collected leaves into their
// value caches outside it. The thread is woken early only when the next due time moves
// earlier or when it is asked to stop; a stop ends its wait whatever the clock says. A
// scanning channel reads a leaf neither back after a write nor when its entry is
// created.
//
// A leaf whose scan fails ends no thread: its cache gets a record with quality 0 and
// the failure's HRESULT (never a stale good value), and the failure is reported as
// survived.
#pragma once

#include "foundation/sync/SynEvent.h"
#include "opcserver/channels/QELDeviceChannel.h"
#include "platform/List.h"

#include <windows.h>

#include <memory>

class CPeriodicScanThread;

using CLeafList = CList<CQELLeaf*, CQELLeaf*>;

class CQELScanningDeviceChannel : public CQELDeviceChannel
{
public:
    CQELScanningDeviceChannel();
    explicit CQELScanningDeviceChannel(LPCSTR name);
    // Requires that no scan pass runs; the owner stopped the threads.
    ~CQELScanningDeviceChannel() override;

    // The earliest due time of all entries, in 64-bit ticks (ms); INT64_MAX: never.
    LONGLONG GetNextDueTime();

    // Operations replaced.
    void Resume() override;
    // The scan-management thread, then the periodic-scan thread.
    void StartScanThreads() override;
    // The periodic-scan thread, then the scan-management thread and the schedule.
    void StopScanThreads() override;
    void RequestScanThreadsStop() override;
    void Pause() override;
    // Keeps the next due time; under the channel lock.
    void OnTagDueChanged(CQELTag* tag, LONGLONG previousDue) override;

    // Operations added, in slot order.
    // One cycle of the periodic-scan thread.
    virtual void PeriodicScanOnce();
    virtual CPeriodicScanThread* CreatePeriodicScanThread();
    // Sets the wake event when the next due time moved earlier.
    virtual void OnNextDueChanged(LONGLONG previous);
    // Refreshes each leaf in list order (none may be NULL); once the periodic-scan
    // thread is asked to stop, the leaves not yet begun are left out.
    virtual void ScanLeaves(CLeafList& leaves);

protected:
    void SetNextDue(LONGLONG dueTime);
    void RecomputeNextDue();
    void BeginScanPass();
    void EndScanPass();
    CSynEvent& GetWakeEvent() { return m_wakeEvent; }
    CPeriodicScanThread& GetPeriodicScanThread() { return *m_periodicScanThread; }
    std::string GetPeriodicScanThreadName();
    void NameThreads() override;

private:
    void Construct();
    // Steps 1-2 of the cycle: false when it ends without a pass; else now is the time
    // of the collection.
    bool WaitUntilDue(LONGLONG& now);
    // Step 3: the due entries' leaves, stamped as scanned at now.
    void CollectDueLeaves(LONGLONG now, CLeafList& leaves);
    // A failed scan of the leaf: a record with quality 0 and the failure's result.
    void CacheFailedScan(CQELLeaf* leaf, HRESULT result);

    LONGLONG m_nextDue;
    int m_scanPassDepth = 0;
    CSynEvent m_wakeEvent;
    std::unique_ptr<CPeriodicScanThread> m_periodicScanThread;
};
