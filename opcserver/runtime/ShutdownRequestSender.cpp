#include "opcserver/runtime/ShutdownRequestSender.h"

#include "foundation/com/MultithreadedApartment.h"
#include "foundation/sync/KernelHandle.h"
#include "foundation/threads/ThreadErrorSink.h"
#include "opcserver/runtime/QELComponentBase.h"
#include "platform/InvalidArgException.h"
#include "platform/String.h"

#include <memory>
#include <thread>

namespace
{
// Shared by the sending thread and the waiter, so either may be the last to let go.
struct CSendJob
{
    CShutdownRequestSender::CSnapshots snapshots;
    CString reason;
    CKernelHandle done;
};

void RunJob(CSendJob& job)
{
    CMultithreadedApartment apartment;
    for (const CComPtr<IEnumConnections>& connections : job.snapshots)
        CQELComponentBase::SendShutdownRequest(connections.Get(), job.reason);
    // The sinks' references go before the waiter hears of the end.
    job.snapshots.clear();
}
} // namespace

bool CShutdownRequestSender::Send(CSnapshots snapshots, LPCSTR reason, DWORD wait)
{
    if (snapshots.empty())
        return true;
    auto job = std::make_shared<CSendJob>();
    job->snapshots = std::move(snapshots);
    job->reason = reason != nullptr ? reason : "";
    job->done = CKernelHandle(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    EnsureArgument(static_cast<bool>(job->done));
    std::thread([job] {
        try
        {
            RunJob(*job);
        }
        catch (...)
        {
            CThreadErrorSink::GetInstance().ReportSurvived(ThreadName, DescribeCurrentException().c_str());
        }
        SetEvent(job->done.Get());
    }).detach();
    return WaitForSingleObject(job->done.Get(), wait) == WAIT_OBJECT_0;
}
