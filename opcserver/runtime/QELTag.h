// One scan-schedule entry of a leaf on a scanning device channel. It works out its own
// next due time from its rate and its last scan and tells its channel whenever that time
// changes, so the channel can keep the earliest due time for its wait. The channel owns
// the entry and guards it with its lock; the entry has no lock of its own.
#pragma once

#include "platform/Object.h"

#include <windows.h>

#include <cstdint>

class CAbstractDeviceChannel;
class CQELLeaf;

// Next due time of an entry that never falls due.
inline constexpr LONGLONG NeverDueTime = INT64_MAX;
// Last scan time of an entry never scanned; also the due time "at once".
inline constexpr LONGLONG NeverScannedTime = 0;

class CQELTag : public virtual CObject
{
public:
    // A NULL leaf raises CInvalidArgException.
    explicit CQELTag(CQELLeaf* leaf);
    CQELTag(const CQELTag&) = delete;
    CQELTag& operator=(const CQELTag&) = delete;

    // Stored without hook; the channel sets it right after creating the entry.
    void SetChannel(CAbstractDeviceChannel* channel) { m_channel = channel; }
    CAbstractDeviceChannel* GetChannel() const { return m_channel; }
    CQELLeaf* GetLeaf() const { return m_leaf; }

    // Each acts only on a change.
    void SetRate(DWORD rate);
    void SetLastScanTime(LONGLONG tickTime);
    void SetNextDueTime(LONGLONG tickTime);

    DWORD GetRate() const { return m_rate; }
    LONGLONG GetLastScanTime() const { return m_lastScanTime; }
    LONGLONG GetNextDueTime() const { return m_nextDueTime; }
    bool IsDue(LONGLONG tickTime) const { return tickTime >= m_nextDueTime; }

protected:
    virtual void OnScheduleChanged(LONGLONG oldLastScanTime);
    // Tells the channel; requires one.
    virtual void OnDueChanged(LONGLONG oldNextDueTime);
    virtual void OnRateChanged(DWORD oldRate);

private:
    void RecomputeNextDueTime();

    CAbstractDeviceChannel* m_channel = nullptr;
    CQELLeaf* m_leaf;
    LONGLONG m_lastScanTime = NeverScannedTime;
    DWORD m_rate;
    LONGLONG m_nextDueTime = NeverDueTime;
};
