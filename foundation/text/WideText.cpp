/*
 * Converts narrow text in the thread's ANSI code page to UTF-16 in two passes: one to get the
 * length, one to fill the buffer.
 */
#include "foundation/text/WideText.h"

#include "platform/Win32Exception.h"

std::wstring AnsiToWide(LPCSTR text)
{
    if (text == nullptr || *text == '\0')
        return std::wstring();
    const int length = MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, nullptr, 0);
    if (length == 0)
        ThrowLastWin32Exception();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    if (MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, wide.data(), length) == 0)
        ThrowLastWin32Exception();
    // The length from the -1 input counts the terminator, so the terminator is dropped here.
    wide.resize(static_cast<size_t>(length - 1));
    return wide;
}
