// An 8-bit text as a new BSTR in the thread's ANSI code page: the form of every VT_BSTR
// the M-Bus readers return. Out of memory raises the class library's memory exception.
#pragma once

#include <windows.h>
#include <oleauto.h>

BSTR TextToBstr(LPCSTR text);
