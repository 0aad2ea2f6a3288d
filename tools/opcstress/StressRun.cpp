/*
 * Drives one stress run from its options. It starts a test module with the stress component under
 * a settings key of its own, then starts one CStressClient thread per requested thread, each with
 * a seed derived from the run's seed. Once the shared operation count reaches unloadAt, it can
 * unload the component, and restart it, while holding the component gate exclusively. It then
 * waits for the threads under a time limit that starts when the budget is spent, releases what the
 * clients shared, and checks that no server stays registered and that the group, item and
 * transaction handle maps drain, both then and after the final stop. A crash or a hang prints each
 * client's last operations and ends the process with its own exit code; otherwise Run returns 0
 * for a pass and 1 for a failure.
 */
#include "tools/opcstress/StressRun.h"

#include "foundation/sync/SynCriticalSectionLock.h"
#include "opcserver/runtime/ProcessHandleMaps.h"
#include "tests/opcserver/runtime/ComponentTestSupport.h"
#include "tools/opcstress/StressClient.h"
#include "tools/opcstress/StressComponent.h"
#include "tools/opcstress/StressShared.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
// How long the maps get to drain after the last reference went (callbacks and
// completions still on their way).
constexpr DWORD DrainTime = 5000;
// Poll interval in ms for the drain wait and the join loop.
constexpr DWORD Poll = 5;
constexpr int MaxCrashFrames = 32;
constexpr UINT CrashExitCode = 4;
// These exit codes tell a crash (4) and a hang (3) apart from a plain failure, which Run returns
// as 1.
constexpr UINT HangExitCode = 3;

// Set while the clients exist, so that the crash handler, which gets no context argument, can
// reach their histories.
std::vector<std::unique_ptr<CStressClient>>* g_clients = nullptr;

// Runs while other client threads may still be going; the history entries are atomics written only
// by their own thread, so they can be read here.
void PrintHistories(const char* why)
{
    std::fprintf(stderr, "%s; the last operations of each client thread, oldest first:\n", why);
    if (g_clients != nullptr)
        for (const auto& client : *g_clients)
            std::fprintf(stderr, "  %s\n", client->DescribeHistory().c_str());
    std::fflush(stderr);
}

// The faulting thread's stack as addresses relative to their module (give the
// program's ones to addr2line with the image base added).
void PrintStack(const CONTEXT& fault)
{
    // A copy, because unwinding rewrites Rip and Rsp in place.
    CONTEXT context = fault;
    // Stops after MaxCrashFrames frames, or when unwinding yields a zero instruction pointer.
    for (int frame = 0; frame < MaxCrashFrames && context.Rip != 0; ++frame)
    {
        HMODULE module = nullptr;
        char name[MAX_PATH] = "?";
        // UNCHANGED_REFCOUNT keeps the lookup from pinning the module. If the lookup fails, module
        // stays null, so the name prints as "?" and the offset is the absolute address.
        if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               reinterpret_cast<LPCSTR>(context.Rip), &module))
            GetModuleFileNameA(module, name, sizeof name);
        std::fprintf(stderr, "  #%d 0x%016llx %s+0x%llx\n", frame, static_cast<unsigned long long>(context.Rip),
                     name, static_cast<unsigned long long>(context.Rip - reinterpret_cast<DWORD64>(module)));
        DWORD64 imageBase = 0;
        // When unwind data is found, RtlVirtualUnwind moves context to the caller's Rip and Rsp
        // using that data.
        PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &imageBase, nullptr);
        if (function == nullptr)
        {
            // A leaf function: the return address is on top of the stack.
            context.Rip = *reinterpret_cast<DWORD64*>(context.Rsp);
            context.Rsp += sizeof(DWORD64);
            continue;
        }
        PVOID handlerData = nullptr;
        DWORD64 establisher = 0;
        RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, context.Rip, function, &context, &handlerData, &establisher,
                         nullptr);
    }
}

// Reports the exception code, address and thread, then the stack, then every client's history.
// TerminateProcess then ends the process at once with CrashExitCode, so the return statement
// exists only for the signature.
LONG WINAPI OnCrash(EXCEPTION_POINTERS* exception)
{
    std::fprintf(stderr, "CRASH: exception 0x%08lX at %p in thread %lx\n",
                 static_cast<unsigned long>(exception->ExceptionRecord->ExceptionCode),
                 exception->ExceptionRecord->ExceptionAddress, GetCurrentThreadId());
    PrintStack(*exception->ContextRecord);
    PrintHistories("crash");
    // stdout is flushed too, so the run output printed before the crash reaches its destination.
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), CrashExitCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

template <class Map>
INT_PTR CountOf(Map& map)
{
    // Counts under the map's own lock, because other threads may still be adding or removing
    // entries.
    CSynCriticalSectionLock lock(&map.GetLock());
    return map.GetCount();
}

struct CMapCounts
{
    INT_PTR groups = 0;
    INT_PTR items = 0;
    INT_PTR transactions = 0;
    bool IsEmpty() const { return groups == 0 && items == 0 && transactions == 0; }
};

CMapCounts CountMaps()
{
    return CMapCounts{CountOf(GetGroupHandleMap()), CountOf(GetItemHandleMap()), CountOf(GetTransactionHandleMap())};
}

// The maps once they have drained, or as they stay.
CMapCounts WaitForEmptyMaps()
{
    const DWORD start = GetTickCount();
    CMapCounts counts = CountMaps();
    // GetTickCount differences are unsigned, so the elapsed time stays right across a wraparound.
    // For example, maps that are empty after 120 ms return at once, while 3 items left after 5000
    // ms are returned as 3.
    while (!counts.IsEmpty() && GetTickCount() - start < DrainTime)
    {
        Sleep(Poll);
        counts = CountMaps();
    }
    return counts;
}
}

int CStressRun::Run()
{
    // With unloadAt -1 the line reads "unload none (-1)"; with 200 and restart it reads "unload at
    // 200 then restart".
    std::printf("stress run: seed %u, %d threads, %ld operations, unload %s%ld%s, mix of %zu operations\n",
                m_options.seed, m_options.threads, m_options.operations, m_options.unloadAt < 0 ? "none (" : "at ",
                m_options.unloadAt, m_options.unloadAt < 0 ? ")" : m_options.restart ? " then restart" : "",
                m_options.mix.count());
    std::fflush(stdout);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const auto started = Clock::now();

    CString serverName;
    // The process ID gives each run its own server name, and with it its own settings key.
    serverName.Format("Stress Run %lu", GetCurrentProcessId());
    CScopedSettingsKey settings(StressVendor, serverName);
    settings.Key().WriteDWORD(SyncTransactionTimeoutValueName, m_options.syncTimeout);
    CTestQELModule module;
    CStressComponent* component = new CStressComponent(serverName, m_options.brokenLeaf); // owned by the module
    module.AddComponent(component);
    component->SetModule(&module);
    if (!component->Start())
    {
        std::fprintf(stderr, "FAIL: the component does not start\n");
        return 1;
    }
    component->BindAddressSpace();

    std::vector<std::wstring> itemIDs = component->GetItemIDs();
    if (m_options.numericOnly)
        std::erase(itemIDs, std::wstring(L"Text"));
    CStressShared shared(m_options.operations, m_options.mix, itemIDs);
    shared.SetKeepServers(m_options.keepServers);
    std::vector<std::unique_ptr<CStressClient>> clients;
    for (int i = 0; i < m_options.threads; ++i)
        clients.push_back(std::make_unique<CStressClient>(shared, i, m_options.seed * 7919u + static_cast<unsigned>(i),
                                                          m_options.trace));
    // Both are set before any thread starts, so a crash in any client can find the histories.
    g_clients = &clients;
    SetUnhandledExceptionFilter(OnCrash);
    std::vector<std::thread> threads;
    for (auto& client : clients)
        threads.emplace_back([&client] { client->Run(); });

    // The unload, once its number of operations is done, while the clients go on.
    int unloads = 0;
    auto allFinished = [&] {
        for (const auto& client : clients)
            if (!client->IsFinished())
                return false;
        return true;
    };
    // Runs at most one unload, and only while some client is still working; if every client
    // finishes first, no unload happens.
    while (!allFinished() && m_options.unloadAt >= 0 && unloads == 0)
    {
        if (shared.GetOperationsDone() >= m_options.unloadAt)
        {
            const auto unloadStarted = Clock::now();
            // The gate is held exclusively for the whole stop and the optional restart, and
            // m_componentRunning changes only under it.
            std::unique_lock<std::shared_mutex> gate(shared.GetComponentGate());
            shared.m_componentRunning = false;
            component->UnbindAddressSpace();
            component->Stop();
            ++unloads;
            // If Start fails, the component stays stopped and m_componentRunning stays false, so
            // the final stop below is skipped.
            if (m_options.restart && component->Start())
            {
                component->BindAddressSpace();
                shared.m_componentRunning = true;
            }
            std::printf("unloaded after %ld operations in %.1f s%s\n", shared.GetOperationsDone(),
                        std::chrono::duration<double>(Clock::now() - unloadStarted).count(),
                        shared.m_componentRunning ? ", started again" : "");
            std::fflush(stdout);
        }
        else
            Sleep(1);
    }

    // A bounded join: the threads have their time once the budget is spent.
    DWORD budgetSpent = 0;
    // The timer starts only once GetOperationsDone reaches the budget, so a slow run is never cut
    // short before that. After that point, joinTimeout ms with any client still unfinished counts
    // as a hang.
    while (!allFinished())
    {
        if (shared.GetOperationsDone() >= m_options.operations && budgetSpent == 0)
            budgetSpent = GetTickCount();
        if (budgetSpent != 0 && GetTickCount() - budgetSpent > m_options.joinTimeout)
        {
            std::fprintf(stderr, "HANG: client threads still running %lu ms after the last operation began\n",
                         static_cast<unsigned long>(m_options.joinTimeout));
            PrintHistories("hang");
            std::fflush(stdout);
            TerminateProcess(GetCurrentProcess(), HangExitCode);
        }
        Sleep(Poll);
    }
    // Every client has reported that it is finished by now, so the bounded wait above is the one
    // that catches hangs.
    for (std::thread& thread : threads)
        thread.join();

    // Drops the shared servers and groups, so that no client-side reference is left before
    // counting what the server still holds.
    shared.ReleaseAll();
    int result = 0;
    // The server count is taken once, right after the release, while the maps get up to DrainTime
    // to empty.
    const INT_PTR servers = component->GetServerCount();
    const CMapCounts released = WaitForEmptyMaps();
    if (servers != 0 || !released.IsEmpty())
    {
        std::fprintf(stderr,
                     "FAIL: with every client reference gone: %lld servers registered, %lld groups, %lld items, "
                     "%lld transactions in the maps\n",
                     static_cast<long long>(servers), static_cast<long long>(released.groups),
                     static_cast<long long>(released.items), static_cast<long long>(released.transactions));
        result = 1;
    }
    // After an unload without a restart, the component is already unbound and stopped.
    if (shared.m_componentRunning)
    {
        component->UnbindAddressSpace();
        component->Stop();
    }
    // A second check, made even when the one above failed: stopping the component must also leave
    // the maps empty.
    const CMapCounts stopped = WaitForEmptyMaps();
    if (!stopped.IsEmpty())
    {
        std::fprintf(stderr, "FAIL: after the last stop: %lld groups, %lld items, %lld transactions in the maps\n",
                     static_cast<long long>(stopped.groups), static_cast<long long>(stopped.items),
                     static_cast<long long>(stopped.transactions));
        result = 1;
    }
    // Detaches the component before module, a local of this function, is destroyed.
    component->SetModule(nullptr);
    g_clients = nullptr;
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf("%s: seed %u, %ld operations by %d threads in %.1f s (%.0f/s), %d unload(s)\n",
                result == 0 ? "PASS" : "FAIL", m_options.seed, shared.GetOperationsDone(), m_options.threads, seconds,
                shared.GetOperationsDone() / (seconds > 0 ? seconds : 1), unloads);
    std::fflush(stdout);
    CoUninitialize();
    return result;
}
