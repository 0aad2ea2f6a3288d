/*
 * Names threads through SetThreadDescription, which is looked up in kernel32 once, at run time;
 * the name is first converted from the thread's ANSI code page to UTF-16. The calling thread is
 * named through its pseudo-handle, any other thread by opening it by id.
 */
#include "foundation/threads/ThreadName.h"

#include "foundation/sync/KernelHandle.h"

#include <vector>

namespace
{
using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// Looked up at run time: older systems have no SetThreadDescription.
SetThreadDescriptionFunction FindSetThreadDescription()
{
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel == nullptr)
        return nullptr;
    return reinterpret_cast<SetThreadDescriptionFunction>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
}

std::vector<wchar_t> ToWide(const char* text)
{
    const int length = MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, nullptr, 0);
    // The first call returns the length including the terminator; if conversion fails the vector
    // holds one null, so the name becomes empty instead of the call being skipped.
    std::vector<wchar_t> wide(length > 0 ? length : 1, L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, wide.data(), length);
    return wide;
}
}

void SetThreadNameEx(DWORD threadId, const char* name)
{
    // A function-local static, so the lookup runs once, on the first call; when the function is
    // missing every call returns here.
    static const SetThreadDescriptionFunction setDescription = FindSetThreadDescription();
    if (setDescription == nullptr || name == nullptr)
        return;
    const std::vector<wchar_t> wideName = ToWide(name);
    // Both the CurrentThreadId marker and the caller's own id use the pseudo-handle, which needs
    // no open.
    if (threadId == CurrentThreadId || threadId == GetCurrentThreadId())
    {
        setDescription(GetCurrentThread(), wideName.data());
        return;
    }
    const CKernelHandle thread(OpenThread(THREAD_SET_LIMITED_INFORMATION, FALSE, threadId));
    // A thread that cannot be opened, because it has ended or access is refused, is left unnamed
    // without an error.
    if (thread)
        setDescription(thread.Get(), wideName.data());
}

void SetThreadName(const char* name)
{
    SetThreadNameEx(CurrentThreadId, name);
}
