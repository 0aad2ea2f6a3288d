/*
 * Copies wide or narrow text into CoTaskMemAlloc blocks for COM out parameters. Each copy first
 * sets the output to NULL. With nullIfEmpty set, an empty text gives S_OK and a NULL output. Out
 * of memory returns E_OUTOFMEMORY through CHECK_HRESULT, while NULL arguments and failed
 * conversions raise exceptions. The Replace functions free the old string before allocating.
 */
#include "foundation/com/CoTaskStrings.h"

#include "foundation/com/HResultTrap.h"
#include "platform/InvalidArgException.h"
#include "platform/Win32Exception.h"

#include <cwchar>
#include <string>

HRESULT CoTaskAllocStringW(LPCWSTR text, LPOLESTR* out, bool nullIfEmpty)
{
    EnsureArgument(text != nullptr && out != nullptr);
    *out = nullptr;
    if (nullIfEmpty && *text == L'\0')
        return S_OK;
    const size_t length = std::wcslen(text);
    // length + 1 makes room for the terminator, which wmemcpy then copies too.
    auto* block = static_cast<LPOLESTR>(CoTaskMemAlloc((length + 1) * sizeof(OLECHAR)));
    if (block == nullptr)
        return CHECK_HRESULT(E_OUTOFMEMORY);
    std::wmemcpy(block, text, length + 1);
    *out = block;
    return S_OK;
}

HRESULT CoTaskAllocStringCopyW(LPCWSTR text, LPOLESTR* out, bool nullIfEmpty)
{
    EnsureArgument(text != nullptr);
    const std::wstring copy(text);
    return CoTaskAllocStringW(copy.c_str(), out, nullIfEmpty);
}

HRESULT CoTaskAllocStringA(LPCSTR text, LPOLESTR* out, bool nullIfEmpty)
{
    EnsureArgument(text != nullptr && out != nullptr);
    *out = nullptr;
    if (nullIfEmpty && *text == '\0')
        return S_OK;
    // With a length of -1, the count includes the terminator; for example, "abc" gives 4, so the
    // block below also holds the terminating NUL.
    const int length = MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, nullptr, 0);
    if (length == 0)
        ThrowLastWin32Exception();
    auto* block = static_cast<LPOLESTR>(CoTaskMemAlloc(static_cast<size_t>(length) * sizeof(OLECHAR)));
    if (block == nullptr)
        return CHECK_HRESULT(E_OUTOFMEMORY);
    // A failed second conversion frees the block before raising, and *out is still NULL.
    if (MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, block, length) == 0)
    {
        const DWORD error = GetLastError();
        CoTaskMemFree(block);
        ThrowWin32Exception(error);
    }
    *out = block;
    return S_OK;
}

HRESULT CoTaskAllocCString(const CString& text, LPOLESTR* out, bool nullIfEmpty)
{
    // The CString's narrow text is widened with the thread's ANSI code page.
    return CoTaskAllocStringA(text.GetString(), out, nullIfEmpty);
}

HRESULT CoTaskReplaceStringA(LPCSTR text, LPOLESTR* inout, bool nullIfEmpty)
{
    EnsureArgument(inout != nullptr);
    // The old string is freed even when the new copy then fails or raises, leaving *inout NULL.
    CoTaskMemFree(*inout);
    *inout = nullptr;
    return CoTaskAllocStringA(text, inout, nullIfEmpty);
}

HRESULT CoTaskReplaceStringW(LPCWSTR text, LPOLESTR* inout, bool nullIfEmpty)
{
    EnsureArgument(inout != nullptr);
    CoTaskMemFree(*inout);
    *inout = nullptr;
    return CoTaskAllocStringW(text, inout, nullIfEmpty);
}
