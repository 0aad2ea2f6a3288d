/*
 * Implements device access and the scan schedule. IO requests reach ProcessRequest on the IO
 * thread, which calls ReadLeaf or WriteLeaf and delivers one response. ActivateLeaf,
 * DeactivateLeaf and UpdateLeafRate only push scan requests; the scan-management thread collects
 * them into a map keyed by leaf and applies them through ApplyScanRequests. The tag map, both leaf
 * counts and the paused flag are guarded by m_lock, and SetScannedCount checks after each change
 * that the scanned count equals the map's size. Leaves that new entries need read are read only
 * after that lock is left.
 */
#include "opcserver/channels/QELDeviceChannel.h"

#include "foundation/com/HResultConventions.h"
#include "foundation/com/HResultTrap.h"
#include "foundation/sync/SynCriticalSectionLock.h"
#include "foundation/threads/SurvivingStep.h"
#include "foundation/threads/ThreadErrorSink.h"
#include "foundation/time/TickClock.h"
#include "idl/OpcDa.h"
#include "idl/OpcError.h"
#include "opcserver/channels/BatchCollector.h"
#include "opcserver/channels/ScanManagementThread.h"
#include "opcserver/runtime/AbstractComponent.h"
#include "opcserver/runtime/IOResponse.h"
#include "opcserver/runtime/QELLeaf.h"
#include "opcserver/runtime/QELSignal.h"
#include "opcserver/runtime/QELTag.h"
#include "platform/InvalidArgException.h"

#include <vector>

namespace
{
// Results of refused or unserved reads and writes; their texts are in the server's
// error-text table.
constexpr HRESULT UndefinedSignalResult = static_cast<HRESULT>(0xC0048002);
constexpr HRESULT ServerSuspendedResult = static_cast<HRESULT>(0xC0048003);
}

CQELDeviceChannel::CQELDeviceChannel()
    : m_scanRequests(UnboundedQueueCapacity), m_tags(BatchListBlockSize),
      m_scanManagementThread(CreateScanManagementThread())
{
    // The virtual CreateScanManagementThread runs here in this class's version, because a derived
    // class is not yet constructed.
    EnsureArgument(m_scanManagementThread != nullptr);
    NameThreads();
}

CQELDeviceChannel::~CQELDeviceChannel()
{
    // A destructor cannot raise: a broken rule is reported and the schedule still goes.
    if (m_activeLeafCount != 0)
        CThreadErrorSink::GetInstance().ReportSurvived(GetScanManagementThreadName().c_str(),
                                                       "Channel deleted with active leaves.");
    // DeleteTags expects the channel lock to be held, so it is taken even though the owner has
    // already stopped the threads.
    CSynCriticalSectionLock lock(&m_lock);
    DeleteTags();
}

int CQELDeviceChannel::GetActiveLeafCount()
{
    CSynCriticalSectionLock lock(&m_lock);
    return m_activeLeafCount;
}

int CQELDeviceChannel::GetScannedLeafCount()
{
    CSynCriticalSectionLock lock(&m_lock);
    return m_scannedLeafCount;
}

bool CQELDeviceChannel::IsPaused()
{
    CSynCriticalSectionLock lock(&m_lock);
    return m_paused;
}

CQELTag* CQELDeviceChannel::LookupTag(CQELLeaf* leaf)
{
    CSynCriticalSectionLock lock(&m_lock);
    CQELTag* tag = nullptr;
    // tag stays null unless Lookup finds the leaf.
    return m_tags.Lookup(leaf, tag) ? tag : nullptr;
}

void CQELDeviceChannel::ProcessRequest(CIORequest& request)
{
    CQELLeaf* const leaf = request.GetLeaf();
    EnsureArgument(leaf != nullptr);
    if (request.IsWrite())
    {
        HRESULT result = S_OK;
        // The request itself is passed as the value, so the conversion inside WriteLeaf leaves the
        // canonical value in the request.
        WriteLeaf(leaf, request, request.GetWriteFlags(), &result);
        result = CHECK_HRESULT(result);
        DeliverResponse(CIOResponse::AnswerToWrite(request, result));
        // The response is on its way: a failing read-back must not answer it again.
        if (m_refresh)
            RunSurvivingStep(GetIOThreadName().c_str(), [&] { RefreshLeaf(leaf); });
        return;
    }
    CVTQ vtq;
    HRESULT result = S_OK;
    ReadLeaf(leaf, vtq, &result);
    result = CHECK_HRESULT(result);
    // A read answer carries whatever ReadLeaf left in vtq, even on failure; while paused, for
    // example, that is the paused quality with the suspended result.
    DeliverResponse(CIOResponse::AnswerToRead(request, vtq, result));
}

void CQELDeviceChannel::OnActiveCountChanged(int previous)
{
    GetLinkedComponent().OnChannelActiveCountChanged(this, previous);
}

void CQELDeviceChannel::OnScannedCountChanged(int previous)
{
    GetLinkedComponent().OnChannelScannedCountChanged(this, previous);
}

void CQELDeviceChannel::OnChannelsCreated()
{
}

void CQELDeviceChannel::ActivateLeaf(CQELLeaf* leaf)
{
    // ScanRateNone puts the leaf in the schedule without a period. The +1 goes to the active
    // count, and DeactivateLeaf takes it back with -1.
    QueueActivationChange(leaf, ScanRateNone, +1);
}

void CQELDeviceChannel::UpdateLeafRate(CQELLeaf* leaf)
{
    EnsureArgument(leaf != nullptr);
    const DWORD rate = leaf->GetScanPeriod();
    // ScanRateRemove marks a deactivation, so a leaf whose period equals it is refused rather than
    // removed.
    EnsureArgument(rate != ScanRateRemove);
    // A rate change, unlike activation, leaves the active count alone and takes no channel lock.
    QueueScanRequest(leaf, rate);
}

void CQELDeviceChannel::ScanManagementOnce()
{
    CScanRequestBatch batch(BatchListBlockSize);
    const std::string threadName = GetScanManagementThreadName();
    CollectBatch<CScanRequest>(m_scanRequests, m_scanBatchWait, m_scanBatchWindow, [&](CScanRequest& request) {
        // A request without a leaf is skipped, not the cycle; the last rate per leaf wins.
        RunSurvivingStep(threadName.c_str(), [&] {
            EnsureArgument(request.GetLeaf() != nullptr);
            // SetAt overwrites the earlier entry. A leaf that is activated and then deactivated
            // within one window therefore ends with only its removal applied.
            batch.SetAt(request.GetLeaf(), request.GetRate());
        });
    });
    if (!batch.IsEmpty())
        ApplyScanRequests(batch);
}

void CQELDeviceChannel::OnChannelsDestroying()
{
}

void CQELDeviceChannel::DeactivateLeaf(CQELLeaf* leaf)
{
    QueueActivationChange(leaf, ScanRateRemove, -1);
}

void CQELDeviceChannel::Resume()
{
    CSynCriticalSectionLock lock(&m_lock);
    // The flag is compared under the lock, so repeated Pause or Resume calls reach the thread only
    // once.
    if (!m_paused)
        return;
    m_paused = false;
    m_scanManagementThread->Continue();
}

void CQELDeviceChannel::StartScanThreads()
{
    EnsureArgument(m_scanManagementThread->Start());
}

void CQELDeviceChannel::StopScanThreads()
{
    // Stop comes first: DropQueuedScanRequests requires that no scan-management thread is running.
    m_scanManagementThread->Stop();
    // A channel can outlive the leaves its queued requests name (the component's own
    // channel lives on after an unload): nothing queued may reach the next start.
    DropQueuedScanRequests();
    DropSchedule();
}

void CQELDeviceChannel::RequestScanThreadsStop()
{
    m_scanManagementThread->RequestStopWhileRunning();
}

void CQELDeviceChannel::Pause()
{
    CSynCriticalSectionLock lock(&m_lock);
    if (m_paused)
        return;
    m_paused = true;
    m_scanManagementThread->Pause();
}

void CQELDeviceChannel::OnTagDueChanged(CQELTag*, LONGLONG)
{
}

CScanManagementThread* CQELDeviceChannel::CreateScanManagementThread()
{
    return new CScanManagementThread(this);
}

void CQELDeviceChannel::ApplyScanRequests(CScanRequestBatch& batch)
{
    const std::string threadName = GetScanManagementThreadName();
    std::vector<CQELLeaf*> toRefresh;
    {
        CSynCriticalSectionLock lock(&m_lock);
        for (POSITION position = batch.GetStartPosition(); position != nullptr;)
        {
            CQELLeaf* leaf = nullptr;
            DWORD rate = ScanRateRemove;
            batch.GetNextAssoc(position, leaf, rate);
            // Each entry is its own surviving step, so one failing entry still lets the rest of
            // the batch be applied.
            RunSurvivingStep(threadName.c_str(), [&] {
                if (ApplyScanRequest(leaf, rate))
                    toRefresh.push_back(leaf);
            });
        }
    }
    // A refresh takes the leaf's lock, which must never be taken under the channel lock.
    for (CQELLeaf* leaf : toRefresh)
        RunSurvivingStep(threadName.c_str(), [&] { RefreshLeaf(leaf); });
}

void CQELDeviceChannel::RefreshLeaf(CQELLeaf* leaf)
{
    EnsureArgument(leaf != nullptr);
    CVTQ vtq;
    HRESULT result = S_OK;
    ReadLeaf(leaf, vtq, &result);
    // The cache receives the read's result as well, so a failed read is stored together with its
    // HRESULT.
    leaf->UpdateCache(GetTickCount64Plus(), vtq, result);
}

void CQELDeviceChannel::ReadLeaf(CQELLeaf* leaf, CVTQ& vtq, HRESULT* result)
{
    EnsureArgument(leaf != nullptr && result != nullptr);
    // While paused, the read sets the paused quality and the suspended result and skips
    // PostProcessRead.
    if (IsPaused())
    {
        vtq.QualityRef() = PausedReadQuality;
        *result = ServerSuspendedResult;
        return;
    }
    // Rights are checked before any source is asked. An unreadable leaf is neither simulated nor
    // read from the device, but it still passes through PostProcessRead with OPC_E_BADRIGHTS.
    if ((leaf->GetAccessRights() & OPC_READABLE) == 0)
        *result = OPC_E_BADRIGHTS;
    else if (leaf->IsSimulated())
    {
        CQELSignal* signal = nullptr;
        // A simulated leaf's value comes from the signal the component finds for it; no provider,
        // or a null one, gives UndefinedSignalResult.
        if (GetLinkedComponent().FindValueProvider(leaf, signal) && signal != nullptr)
            signal->Read(vtq, *result);
        else
            *result = UndefinedSignalResult;
    }
    else
        leaf->ReadDevice(vtq, *result);
    // Every read that was not refused for the pause ends here, whichever source it used.
    leaf->PostProcessRead(vtq, *result);
}

void CQELDeviceChannel::WriteLeaf(CQELLeaf* leaf, CVTQ& value, BYTE writeFlags, HRESULT* result)
{
    EnsureArgument(leaf != nullptr && result != nullptr);
    // A write without a value raises an argument error instead of getting an answer.
    EnsureArgument((writeFlags & WriteFlagValueGiven) != 0);
    if (IsPaused())
    {
        *result = ServerSuspendedResult;
        return;
    }
    // The conversion writes into *result; if it fails, the write ends before the value reaches any
    // target.
    leaf->ConvertToCanonicalType(leaf->GetCanonicalDataType(), value.Value(), *result);
    if (FAILED(*result))
        return;
    // The target's result is kept apart from the conversion's result, and CombineHResults merges
    // the two at the end.
    HRESULT writeResult = S_OK;
    if (leaf->IsSimulated())
    {
        CQELSignal* signal = nullptr;
        if (GetLinkedComponent().FindValueProvider(leaf, signal) && signal != nullptr)
            signal->Write(value.GetValue(), writeResult);
        else
            writeResult = UndefinedSignalResult;
    }
    else
        leaf->WriteDevice(value, writeFlags, writeResult);
    *result = CombineHResults(*result, writeResult);
}

std::string CQELDeviceChannel::GetScanManagementThreadName()
{
    return m_scanManagementThread->GetWorkerName();
}

void CQELDeviceChannel::NameThreads()
{
    CQELChannel::NameThreads();
    if (m_scanManagementThread != nullptr)
        m_scanManagementThread->SetWorkerName(("Channel " + std::string(GetName()) + " scan management").c_str());
}

void CQELDeviceChannel::DropSchedule()
{
    CSynCriticalSectionLock lock(&m_lock);
    DeleteTags();
    // With nothing scanned, no count change is reported. After DeleteTags the map is empty, so
    // SetScannedCount(0) passes its size check.
    if (m_scannedLeafCount != 0)
        SetScannedCount(0);
}

void CQELDeviceChannel::DropQueuedScanRequests()
{
    CScanRequest request;
    while (m_scanRequests.Pop(0, request))
    {
    }
}

void CQELDeviceChannel::DeleteTags() noexcept
{
    // The map owns its tags: each one is deleted before the map is cleared, so no pointer from
    // LookupTag stays valid past this.
    for (POSITION position = m_tags.GetStartPosition(); position != nullptr;)
    {
        CQELLeaf* leaf = nullptr;
        CQELTag* tag = nullptr;
        m_tags.GetNextAssoc(position, leaf, tag);
        delete tag;
    }
    m_tags.RemoveAll();
}

bool CQELDeviceChannel::ApplyScanRequest(CQELLeaf* leaf, DWORD rate)
{
    EnsureArgument(leaf != nullptr);
    CQELTag* tag = nullptr;
    // exists separates three cases: remove a present entry, ignore the removal of an absent one,
    // or create or re-rate an entry.
    const bool exists = m_tags.Lookup(leaf, tag) != FALSE;
    if (rate == ScanRateRemove)
    {
        if (!exists)
            return false;
        // The key is removed before the count is lowered, so SetScannedCount's size check sees the
        // map without the entry; the tag is deleted only after that.
        EnsureArgument(m_tags.RemoveKey(leaf) != FALSE);
        SetScannedCount(m_scannedLeafCount - 1);
        delete tag;
        return false;
    }
    bool created = false;
    if (!exists)
    {
        // The unique_ptr holds the new tag until the map has it, so a throw from SetChannel or
        // SetAt frees it.
        std::unique_ptr<CQELTag> newTag(leaf->CreateTag());
        EnsureArgument(newTag != nullptr);
        newTag->SetChannel(this);
        m_tags.SetAt(leaf, newTag.get());
        tag = newTag.release();
        // The map has already grown, so the count follows it; for example, 3 entries become 4 and
        // the count goes from 3 to 4, which passes the size check.
        SetScannedCount(m_scannedLeafCount + 1);
        created = true;
    }
    tag->SetRate(rate);
    // Only a newly created entry asks for a refresh, and only when the refresh flag is set;
    // re-rating an existing entry returns false.
    return created && m_refresh;
}

void CQELDeviceChannel::QueueScanRequest(CQELLeaf* leaf, DWORD rate)
{
    CScanRequest request(leaf, rate);
    EnsureArgument(m_scanRequests.Push(request));
}

void CQELDeviceChannel::QueueActivationChange(CQELLeaf* leaf, DWORD rate, int delta)
{
    EnsureArgument(leaf != nullptr);
    // Checked first, so a channel without a component queues and counts nothing.
    GetLinkedComponent();
    CSynCriticalSectionLock lock(&m_lock);
    QueueScanRequest(leaf, rate);
    const int previous = m_activeLeafCount;
    m_activeLeafCount += delta;
    // OnActiveCountChanged runs while the channel lock is held, which is why the component's count
    // lock may be taken below it.
    OnActiveCountChanged(previous);
}

void CQELDeviceChannel::SetScannedCount(int count)
{
    const int previous = m_scannedLeafCount;
    m_scannedLeafCount = count;
    OnScannedCountChanged(previous);
    // Checked after the callback. Each caller has already changed the map, so the count must match
    // its size, for example 0 after DeleteTags.
    EnsureArgument(m_scannedLeafCount == m_tags.GetCount());
}
