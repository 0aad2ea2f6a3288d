// The channel that reaches devices. It handles the IO requests that need the device (a
// read asks the leaf's device read, a write converts the value to the leaf's type and
// hands it to the leaf's device write), it is where leaves are read and written at all
// (also by the periodic scan), and it keeps the scan schedule of its leaves: one
// CQELTag per leaf that has items, changed through scan requests that a scan-management
// thread applies in batches (the last rate per leaf within a 50 ms window wins).
//
// Locks: the channel lock guards the schedule and both leaf counts; under it the
// component's count lock may be taken, never a leaf's lock (a leaf calls in here
// holding its own). A leaf is therefore read only outside the channel lock, also when
// a new schedule entry is refreshed.
//
// One failing scan request ends no thread: its entry is skipped and the failure is
// reported as survived.
#pragma once

#include "foundation/sync/SynCriticalSection.h"
#include "opcserver/channels/QELChannel.h"
#include "opcserver/runtime/AbstractDeviceChannel.h"
#include "opcserver/runtime/ScanRequest.h"
#include "platform/Map.h"

#include <windows.h>

#include <memory>

class CQELLeaf;
class CQELTag;
class CScanManagementThread;
class CVTQ;

// A scan-management cycle: the wait for each further request once it has one, and the
// collecting window counted from the cycle's start, both in ms.
inline constexpr DWORD DefaultScanBatchWait = 10;
inline constexpr DWORD DefaultScanBatchWindow = 50;
// Result and quality of a read or write refused because the channel is paused.
inline constexpr WORD PausedReadQuality = 0x1C;

using CScanRequestQueue = CQueue<CScanRequest, CScanRequest&>;
using CScanRequestBatch = CMap<CQELLeaf*, CQELLeaf*, DWORD, DWORD>;
using CTagMap = CMap<CQELLeaf*, CQELLeaf*, CQELTag*, CQELTag*>;

class CQELDeviceChannel : public CQELChannel, public virtual CAbstractDeviceChannel
{
public:
    CQELDeviceChannel();
    // Requires no active leaf; drops the schedule. The owner stopped the threads.
    ~CQELDeviceChannel() override;

    int GetActiveLeafCount();
    int GetScannedLeafCount();
    bool IsPaused();
    // TRUE: a leaf is read back after each write and when its schedule entry is created.
    void SetRefreshFlag(bool refresh) { m_refresh = refresh; }
    bool GetRefreshFlag() const { return m_refresh; }
    // The schedule entry of a leaf, or NULL, looked up under the channel lock. Once that
    // lock is left the entry may be deleted (by a scan batch that removes the leaf, or a
    // dropped schedule): a caller that uses it holds the channel lock itself or knows
    // that nothing changes the schedule.
    CQELTag* LookupTag(CQELLeaf* leaf);
    int GetQueuedScanRequestCount() { return m_scanRequests.GetCount(); }

    // Operations, in slot order (after CQELChannel's).
    void ProcessRequest(CIORequest& request) override;
    // Pass the change to the component (a channel without one raises
    // CInvalidArgException).
    virtual void OnActiveCountChanged(int previous);
    virtual void OnScannedCountChanged(int previous);
    // After the component created all channels; does nothing.
    virtual void OnChannelsCreated();
    // Schedules the leaf without a rate and counts it active.
    void ActivateLeaf(CQELLeaf* leaf) override;
    // Schedules the leaf at its scan period (which must not be 0).
    void UpdateLeafRate(CQELLeaf* leaf) override;
    // One cycle of the scan-management thread: collects a batch and applies it.
    virtual void ScanManagementOnce();
    // Before the component deletes the channels; does nothing.
    virtual void OnChannelsDestroying();
    // Drops the leaf's entry and counts it inactive.
    void DeactivateLeaf(CQELLeaf* leaf) override;
    virtual void Resume();
    // Start the scan-management thread (a thread that cannot start raises
    // CInvalidArgException) / stop it, drop the scan requests still queued and the
    // whole schedule, reporting the scanned count once.
    virtual void StartScanThreads();
    virtual void StopScanThreads();
    // Asks the scan threads to end after their current cycle, without waiting: a caller
    // stopping many channels asks them all first, so that their waits overlap.
    virtual void RequestScanThreadsStop();
    // Reads and writes are refused while paused; the scan management sleeps.
    virtual void Pause();
    // Does nothing here; the scanning channel keeps its next due time with it.
    void OnTagDueChanged(CQELTag* tag, LONGLONG previousDue) override;
    virtual CScanManagementThread* CreateScanManagementThread();
    // Creates, re-rates and removes entries under the channel lock, then refreshes the
    // new entries' leaves (refresh flag) outside it.
    virtual void ApplyScanRequests(CScanRequestBatch& batch);
    // A read of the leaf stored in its value cache, stamped with the current tick.
    virtual void RefreshLeaf(CQELLeaf* leaf);
    // The caller presets result (S_OK) and vtq (cleared).
    virtual void ReadLeaf(CQELLeaf* leaf, CVTQ& vtq, HRESULT* result);
    // The value is converted in place to the leaf's canonical type first; the caller
    // presets result (S_OK). Requires the value-given flag.
    virtual void WriteLeaf(CQELLeaf* leaf, CVTQ& value, BYTE writeFlags, HRESULT* result);

protected:
    CSynCriticalSection& GetChannelLock() { return m_lock; }
    CTagMap& GetTagMap() { return m_tags; }
    CScanManagementThread& GetScanManagementThread() { return *m_scanManagementThread; }
    std::string GetScanManagementThreadName();
    void NameThreads() override;
    // Deletes every entry under the channel lock and reports the scanned count once.
    void DropSchedule();
    // Pushes a scan request; a refused push raises CInvalidArgException.
    void QueueScanRequest(CQELLeaf* leaf, DWORD rate);

private:
    // Applies one entry under the channel lock; true when its leaf needs a refresh.
    bool ApplyScanRequest(CQELLeaf* leaf, DWORD rate);
    // Queues the leaf's activation (ScanRateNone) or deactivation (ScanRateRemove) and
    // changes the active count by delta, both under the channel lock.
    void QueueActivationChange(CQELLeaf* leaf, DWORD rate, int delta);
    // Empties the scan-request queue; only while no scan-management thread runs.
    void DropQueuedScanRequests();
    // Under the channel lock: deletes every entry and empties the map.
    void DeleteTags() noexcept;
    void SetScannedCount(int count);

    int m_activeLeafCount = 0;
    int m_scannedLeafCount = 0;
    DWORD m_scanBatchWait = DefaultScanBatchWait;
    DWORD m_scanBatchWindow = DefaultScanBatchWindow;
    bool m_refresh = true;
    CScanRequestQueue m_scanRequests;
    CTagMap m_tags;
    CSynCriticalSection m_lock;
    bool m_paused = false;
    std::unique_ptr<CScanManagementThread> m_scanManagementThread;
};
