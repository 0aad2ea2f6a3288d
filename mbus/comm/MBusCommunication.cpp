#include "mbus/comm/MBusCommunication.h"

#include "foundation/sync/KernelHandle.h"
#include "mbus/comm/MBusConnectionMachine.h"
#include "mbus/comm/MBusLocks.h"
#include "mbus/comm/MBusThreadCount.h"
#include "mbus/comm/MBusThreadStarter.h"
#include "mbus/comm/WinsockSession.h"
#include "mbus/trace/TraceLog.h"
#include "mbus/trace/TracePort.h"
#include "mbus/trace/VersionText.h"
#include "mbus/nodes/MBusChannelBranch.h"
#include "opcserver/runtime/QELBranchBase.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace
{
// Threads started by the last start; kept until stop.
std::vector<CKernelHandle> startedThreads;
// Winsock's one owner in the driver, from start to stop: the links and the trace port
// open their sockets on threads that the start starts and the stop waits for.
std::unique_ptr<CWinsockSession> winsock;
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

// A thread that could not be started is traced with its name: nothing else would show
// why its work is not done.
void StartThread(LPTHREAD_START_ROUTINE routine, LPVOID parameter, const char* name)
{
    CKernelHandle thread(CMBusThreadStarter::GetInstance().Start(routine, parameter));
    if (thread)
    {
        startedThreads.push_back(std::move(thread));
        return;
    }
    const unsigned long error = GetLastError();
    char line[256];
    std::snprintf(line, sizeof line, "%.200s: Could not start the thread (error %lu)", name, error);
    WriteTrace(nullptr, nullptr, nullptr, 0, TraceDirectionSent, line, TraceLevelInfo);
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
            StartThread(ConnectionThread, channel, channel->GetName().GetString());
}
} // namespace

bool StartCommunication(CQELBranchBase* root, CAbstractRegistry* settings)
{
    return StartCommunication(root, ReadTracePortSettings(settings));
}

bool StartCommunication(CQELBranchBase* root, const CTracePortSettings& tracePort)
{
    winsock = std::make_unique<CWinsockSession>();
    ResetMBusThreadCount();
    SetMBusRunning(true);
    WriteTrace(nullptr, nullptr, nullptr, 0, TraceDirectionSent, GetVersionText(), TraceLevelInfo);
    StartThread(TraceFileCloserThread, nullptr, "Trace file closer");
    CreateTracePortBuffer();
    tracePortSettings = tracePort;
    if (tracePort.enabled)
        StartThread(TracePortThread, &tracePortSettings, "Trace port");
    StartConnectionThreads(root);
    WaitUntilThreadsRun();
    return winsock->IsStarted();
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
    winsock.reset();
    DeleteTracePortLock();
    CTraceLog::GetInstance().CloseFileForGood();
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
