// Narrow text (the thread's ANSI code page) as UTF-16, e.g. for the wide file functions.
#pragma once

#include <windows.h>

#include <string>

// NULL gives the empty text; a failed conversion raises CWin32Exception.
std::wstring AnsiToWide(LPCSTR text);
