// Plants one heap fault, so that the heap-checking runs can show that the Wine setting
// they use reports it:
//   HeapCheckProbe clean             no fault
//   HeapCheckProbe double-delete     one object deleted twice
//   HeapCheckProbe write-after-free  a deleted object's middle written to (its first
//                                    bytes, where a free list keeps its links, are left
//                                    alone, as a stale member write would)
//   HeapCheckProbe threaded-churn    no fault: a few threads allocate and free small
//                                    blocks at once for a few seconds
// The program then allocates and frees a little more, as a test program would go on.
// A fault Wine's checks raise ends it without starting the debugger.
//
// threaded-churn is a calibration, not a test: under Wine 8.0 the +heap checks report
// "invalid block tail" or "free block overwritten" for it within seconds, although
// every block is written only by the thread that owns it. A heap error from a run
// with several busy threads is therefore confirmed (a single-threaded reproduction,
// or the blocks' owners in the trace) before it is taken as the program's fault.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
struct CBlock
{
    char bytes[64];
};
constexpr size_t StaleWriteOffset = 24;
constexpr size_t StaleWriteSize = 16;
constexpr int ChurnCount = 64;
constexpr int ChurnThreadCount = 4;
constexpr DWORD ChurnMilliseconds = 5000;
// Longer than the short-string buffer, so each copy is a heap block.
constexpr char ChurnText[] = "@@{01234567-89AB-CDEF-0123-456789ABCDEF}\\1";

volatile LONG g_stopChurn = 0;

DWORD WINAPI ChurnThread(void*)
{
    const std::string text(ChurnText);
    size_t total = 0;
    while (g_stopChurn == 0)
    {
        std::string copy;
        copy = text;
        total += copy.size();
    }
    return static_cast<DWORD>(total != 0);
}

bool RunThreadedChurn()
{
    HANDLE threads[ChurnThreadCount] = {};
    for (HANDLE& thread : threads)
    {
        thread = CreateThread(nullptr, 0, ChurnThread, nullptr, 0, nullptr);
        if (thread == nullptr)
            return false;
    }
    Sleep(ChurnMilliseconds);
    InterlockedExchange(&g_stopChurn, 1);
    WaitForMultipleObjects(ChurnThreadCount, threads, TRUE, INFINITE);
    for (HANDLE thread : threads)
        CloseHandle(thread);
    return true;
}

// Read back through a volatile pointer, so the compiler keeps the faults as written.
CBlock* volatile g_block = nullptr;

void Churn()
{
    for (int i = 0; i < ChurnCount; ++i)
        delete new CBlock;
}
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    SetErrorMode(SEM_NOGPFAULTERRORBOX);
    const char* mode = argv[1];
    g_block = new CBlock;
    std::memset(g_block->bytes, 1, sizeof g_block->bytes);
    if (std::strcmp(mode, "clean") == 0)
        delete g_block;
    else if (std::strcmp(mode, "double-delete") == 0)
    {
        delete g_block;
        delete g_block;
    }
    else if (std::strcmp(mode, "threaded-churn") == 0)
    {
        delete g_block;
        if (!RunThreadedChurn())
            return 1;
    }
    else if (std::strcmp(mode, "write-after-free") == 0)
    {
        delete g_block;
        std::memset(g_block->bytes + StaleWriteOffset, 0x5A, StaleWriteSize);
    }
    else
        return 2;
    Churn();
    std::printf("%s done\n", mode);
    return 0;
}
