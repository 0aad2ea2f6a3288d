// Plants one heap fault, so that the heap-checking runs can show that the Wine setting
// they use reports it:
//   HeapCheckProbe clean             no fault
//   HeapCheckProbe double-delete     one object deleted twice
//   HeapCheckProbe write-after-free  a deleted object's middle written to (its first
//                                    bytes, where a free list keeps its links, are left
//                                    alone, as a stale member write would)
// The program then allocates and frees a little more, as a test program would go on.
// A fault Wine's checks raise ends it without starting the debugger.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace
{
struct CBlock
{
    char bytes[64];
};
constexpr size_t StaleWriteOffset = 24;
constexpr size_t StaleWriteSize = 16;
constexpr int ChurnCount = 64;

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
