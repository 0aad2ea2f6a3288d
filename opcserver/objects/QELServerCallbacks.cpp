// The cycles of the server's two client-callback threads: the IO-completion thread hands
// finished device IO back to its group; the periodic-callback thread waits for the
// earliest due time of the groups' data-change checks and keep-alives and fires the
// most overdue one.
#include "opcserver/objects/QELServer.h"

#include "foundation/sync/SynCriticalSectionLock.h"
#include "foundation/threads/DefaultWaitTimeout.h"
#include "foundation/threads/SurvivingStep.h"
#include "foundation/time/TickClock.h"
#include "opcserver/objects/ClientCallbackThread.h"
#include "opcserver/objects/PeriodicCallbackThread.h"
#include "opcserver/objects/QELGroup.h"
#include "platform/InvalidArgException.h"

#include <algorithm>

namespace
{
constexpr char IOCompletionThreadName[] = "IO completion";
constexpr char PeriodicCallbackThreadName[] = "Periodic callback";
// The least wait of the periodic-callback thread after its first, so that a due time
// that stays in the past cannot make it spin.
constexpr DWORD MinPeriodicWait = 10;
}

// IO completion ------------------------------------------------------------------------

void CQELServer::PostResponse(const CIOResponse& response)
{
    CIOResponse copy(response);
    EnsureArgument(m_responses.Push(copy));
}

void CQELServer::DeliverNextResponse(CClientCallbackThread& thread)
{
    CIOResponse response;
    if (!m_responses.Pop(DefaultWaitTimeout, response))
        return;
    CComPtr<IUnknown> held;
    CQELGroup* group = nullptr;
    // One response that breaks is reported; the thread goes on with the next.
    RunSurvivingStep(IOCompletionThreadName, [&] {
        if (!LockOwnGroup(response.GetGroupHandle(), group))
            return;
        held = UnknownOf(group);
        CAbstractGroup* locked = group;
        UnlockGroup(locked);
    });
    if (!held)
        return;
    // The completion calls the client back; the held reference keeps the group, and
    // nothing of this server is touched once the callback has returned.
    thread.RunCallback([&] { group->ProcessIOResponse(response); });
}

// Periodic callbacks -------------------------------------------------------------------

CPeriodicCallbackThread* CQELServer::CreatePeriodicCallbackThread()
{
    return new CPeriodicCallbackThread(this);
}

void CQELServer::RunPeriodicCallbacksOnce(CClientCallbackThread& thread)
{
    LONGLONG now = GetTickCount64Plus();
    LONGLONG due = m_earliestDue.load();
    DWORD minimum = 0;
    do
    {
        DWORD wait = DefaultWaitTimeout;
        if (due <= now)
            wait = 0;
        else if (due != INT64_MAX)
            wait = static_cast<DWORD>(std::min<LONGLONG>(due - now, DefaultWaitTimeout));
        wait = std::max(wait, minimum);
        minimum = MinPeriodicWait;
        const DWORD waited = WaitForSingleObject(m_wakeEvent.Get(), wait);
        if (!thread.ShouldRun())
            return;
        if (waited == WAIT_TIMEOUT && wait >= static_cast<DWORD>(DefaultWaitTimeout))
            return;
        now = GetTickCount64Plus();
        due = m_earliestDue.load();
    } while (now < due);

    CComPtr<IUnknown> held;
    CQELGroup* group = nullptr;
    DueKind kind = DueNone;
    RunSurvivingStep(PeriodicCallbackThreadName, [&] { kind = FindDueGroup(held, group); });
    if (kind == DueNone)
        return;
    // The callback runs without any lock of this server; once it has returned nothing
    // of this server is touched.
    thread.RunCallback([&] {
        if (kind == DueDataChange)
            group->RunDataChangeCallback();
        else
            group->RunKeepAliveCallback();
    });
}

CQELServer::DueKind CQELServer::FindDueGroup(CComPtr<IUnknown>& held, CQELGroup*& group)
{
    CSynCriticalSectionLock lock(&m_groupNamesLock);
    const LONGLONG now = GetTickCount64Plus();
    LONGLONG best = now;
    DueKind kind = DueNone;
    group = nullptr;
    // A time at the current millisecond counts; among equal times the first one found.
    auto consider = [&](CQELGroup* candidate, LONGLONG due, DueKind candidateKind) {
        if (due < best || (kind == DueNone && due <= best))
        {
            best = due;
            kind = candidateKind;
            group = candidate;
        }
    };
    ForEachGroup([&](const CString&, CQELGroup* candidate) {
        consider(candidate, candidate->GetUpdateDueTime(), DueDataChange);
        consider(candidate, candidate->GetKeepAliveDueTime(), DueKeepAlive);
    });
    if (kind == DueNone)
    {
        // Nothing of the groups in the map is due: an earliest time left behind by a
        // group that has gone is brought up to date.
        RecomputeEarliestDueTime();
        return DueNone;
    }
    held = UnknownOf(group);
    return kind;
}

void CQELServer::OnGroupUpdateDueChanged(CQELGroup* group)
{
    EnsureArgument(group != nullptr);
    OnGroupDueChanged(group->GetUpdateDueTime());
}

void CQELServer::OnGroupKeepAliveDueChanged(CQELGroup* group)
{
    EnsureArgument(group != nullptr);
    OnGroupDueChanged(group->GetKeepAliveDueTime());
}

void CQELServer::OnGroupDueChanged(LONGLONG due)
{
    CSynCriticalSectionLock lock(&m_groupNamesLock);
    if (due < m_earliestDue.load())
        SetEarliestDueTime(due);
    else
        RecomputeEarliestDueTime();
}

void CQELServer::RecomputeEarliestDueTime()
{
    CSynCriticalSectionLock lock(&m_groupNamesLock);
    LONGLONG earliest = INT64_MAX;
    ForEachGroup([&](const CString&, CQELGroup* group) {
        earliest = std::min({earliest, group->GetUpdateDueTime(), group->GetKeepAliveDueTime()});
    });
    SetEarliestDueTime(earliest);
}

void CQELServer::SetEarliestDueTime(LONGLONG due)
{
    const LONGLONG old = m_earliestDue.exchange(due);
    if (old != due)
        OnNextDueTimeChanged(old);
}

void CQELServer::OnNextDueTimeChanged(LONGLONG old)
{
    if (m_earliestDue.load() < old && m_wakeEvent)
        SetEvent(m_wakeEvent.Get());
}
