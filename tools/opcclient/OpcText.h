// Plain-text forms of what an OPC client prints: HRESULTs with their system text, times
// as ISO 8601 (UTC), server states, qualities and wide strings as UTF-8.
#pragma once

#include "idl/OpcDa.h"

#include <string>

class COpcText
{
public:
    static std::string HResult(HRESULT hr);  // "0x80040154 (Class not registered)"
    static std::string Time(const FILETIME& time);  // "2024-01-02T03:04:05.000Z"
    static std::string ServerState(OPCSERVERSTATE state);
    static std::string Quality(WORD quality);  // "0xC0 good"
    static std::string Utf8(LPCWSTR text);  // NULL gives "(null)"
    static std::wstring Wide(const char* text);  // from the ANSI code page
    // "vt=<decimal VARTYPE> value=<text>": numbers in the invariant locale, BOOL as
    // true/false, strings as they are (to the end of the line), one-dimensional arrays
    // as [e0,e1,...], VT_EMPTY as nothing.
    static std::string Value(const VARIANT& value);
    // "quality=0x<2 hex digits> time=<ISO> vt=<n> value=<text>".
    static std::string Sample(WORD quality, const FILETIME& time, const VARIANT& value);
    // The text after "value=" alone.
    static std::string ValueText(const VARIANT& value);
};
