#include "mbus/comm/MBusCommunication.h"

#include "foundation/sync/KernelHandle.h"
#include "mbus/comm/MBusConnectionMachine.h"
#include "mbus/comm/MBusLocks.h"
#include "mbus/comm/MBusThreadCount.h"
#include "mbus/trace/TraceLog.h"
#include "mbus/trace/TracePort.h"
#include "mbus/trace/VersionText.h"
#include "mbus/nodes/MBusChannelBranch.h"
#include "opcserver/runtime/QELBranchBase.h"

#include <winsock2.h>

#include <vector>

namespace
{
// Threads started by the last start; kept until stop.
std::vector<CKernelHandle> startedThreads;
bool winsockStarted = false;
// What the trace-port thread listens with; it reads them once as it starts.
CTracePortSettings tracePortSettings;

bool HasEnded(const CKernelHandle& thread)
{
    return WaitForSingleObject(thread.Get(), 0) == WAIT_OBJECT_0;
}

// Until every started thread has counted in; one that ended before it could (a thread
// that gave up at once) no longer keeps the start waiting.
void WaitUntilThreadsRun()
{
    for (;;)
    {
        long ended = 0;
        for (const CKernelHandle& thread : startedThreads)
            ended += HasEnded(thread) ? 1 : 0;
        if (GetMBusThreadCount() + ended >= static_cast<long>(startedThreads.size()))
            return;
        Sleep(MBusThreadWaitStep);
    }
}

void StartThread(LPTHREAD_START_ROUTINE routine, LPVOID parameter)
{
    CKernelHandle thread(CreateThread(nullptr, 0, routine, parameter, 0, nullptr));
    if (thread)
        startedThreads.push_back(std::move(thread));
}

// One connection thread per channel branch among the root's children.
void StartConnectionThreads(CQELBranchBase* root)
{
    if (root == nullptr)
        return;
    POSITION position = nullptr;
    CQELBranchBase* branch = nullptr;
    for (bool found = root->GetFirstBranch(position, branch); found; found = root->GetNextBranch(position, branch))
        if (auto* channel = dynamic_cast<CMBusChannelBranch*>(branch))
            StartThread(ConnectionThread, channel);
}
} // namespace

bool StartCommunication(CQELBranchBase* root, CAbstractRegistry* settings)
{
    return StartCommunication(root, ReadTracePortSettings(settings));
}

bool StartCommunication(CQELBranchBase* root, const CTracePortSettings& tracePort)
{
    WSADATA data;
    winsockStarted = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    ResetMBusThreadCount();
    SetMBusRunning(true);
    WriteTrace(nullptr, nullptr, nullptr, 0, TraceDirectionSent, GetVersionText(), TraceLevelInfo);
    StartThread(TraceFileCloserThread, nullptr);
    CreateTracePortBuffer();
    tracePortSettings = tracePort;
    if (tracePort.enabled)
        StartThread(TracePortThread, &tracePortSettings);
    StartConnectionThreads(root);
    WaitUntilThreadsRun();
    return winsockStarted;
}

bool StopCommunication()
{
    SetMBusRunning(false);
    WakeTracePortThread(); // it closes its own sockets as it ends
    WriteTrace(nullptr, nullptr, nullptr, 0, TraceDirectionSent, "Shutting down server", TraceLevelInfo);
    while (GetMBusThreadCount() > 0)
        Sleep(MBusThreadWaitStep);
    startedThreads.clear();
    FreeTracePortBuffer();
    if (winsockStarted)
        WSACleanup();
    winsockStarted = false;
    DeleteTracePortLock();
    CTraceLog::GetInstance().CloseFile();
    DeleteTraceFileLock();
    return true;
}

void RunTraceFileCloser(DWORD step, DWORD interval)
{
    DWORD sinceClose = 0;
    while (IsMBusRunning())
    {
        sinceClose += step;
        if (sinceClose >= interval)
        {
            CTraceLog::GetInstance().CloseFile();
            sinceClose = 0;
        }
        Sleep(step);
    }
}

DWORD WINAPI TraceFileCloserThread(LPVOID)
{
    CMBusThreadCountGuard counted;
    RunTraceFileCloser(TraceFileCloserStep, TraceFileCloseInterval);
    return 0;
}
