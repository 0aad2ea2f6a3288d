/*
 * Keeps a tag's next due time in step with its rate and last scan: changing either recomputes it,
 * and each real change of the due time reaches the channel with the old value. Setters ignore an
 * unchanged value, so no hook runs for it.
 */
#include "opcserver/runtime/QELTag.h"

#include "opcserver/runtime/AbstractDeviceChannel.h"
#include "opcserver/runtime/ScanRequest.h"
#include "platform/InvalidArgException.h"

CQELTag::CQELTag(CQELLeaf* leaf) : m_leaf(leaf), m_rate(ScanRateNone)
{
    EnsureArgument(leaf != nullptr);
}

void CQELTag::SetRate(DWORD rate)
{
    if (rate == m_rate)
        return;
    const DWORD oldRate = m_rate;
    m_rate = rate;
    OnRateChanged(oldRate);
}

void CQELTag::SetLastScanTime(LONGLONG tickTime)
{
    if (tickTime == m_lastScanTime)
        return;
    const LONGLONG oldTime = m_lastScanTime;
    m_lastScanTime = tickTime;
    OnScheduleChanged(oldTime);
}

void CQELTag::SetNextDueTime(LONGLONG tickTime)
{
    if (tickTime == m_nextDueTime)
        return;
    const LONGLONG oldTime = m_nextDueTime;
    m_nextDueTime = tickTime;
    OnDueChanged(oldTime);
}

void CQELTag::OnScheduleChanged(LONGLONG)
{
    RecomputeNextDueTime();
}

void CQELTag::OnDueChanged(LONGLONG oldNextDueTime)
{
    // Any setter that moves the due time lands here, so the channel must be set before such a
    // call.
    EnsureArgument(m_channel != nullptr);
    m_channel->OnTagDueChanged(this, oldNextDueTime);
}

void CQELTag::OnRateChanged(DWORD)
{
    RecomputeNextDueTime();
}

void CQELTag::RecomputeNextDueTime()
{
    // Example: rate 500 and last scan 1000 give due 1500; a never-scanned tag is due at once (0),
    // and ScanRateNone never falls due.
    if (m_rate == ScanRateNone)
        SetNextDueTime(NeverDueTime);
    else if (m_lastScanTime != NeverScannedTime)
        SetNextDueTime(m_lastScanTime + static_cast<LONGLONG>(m_rate));
    else
        SetNextDueTime(NeverScannedTime);
}
