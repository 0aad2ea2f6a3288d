// Readable names of control characters (<CR>, <LF> ...) for traces, and the reverse.
#pragma once

#include "platform/String.h"

#include <string_view>

// <NAME> for a named control character, <-128>..<-1> for a byte with the high bit
// set, else the character itself.
CString CharToName(char ch);
// <NAME> for a named control character, <code> from 128 up, else the character in
// the thread's ANSI code page.
CString WCharToName(wchar_t ch);

CString EncodeControlChars(const CString& text);
CString EncodeControlChars(std::wstring_view text);

// Appends text to out with every <NAME> (any case) replaced by its character. False
// for an unknown name or a "<" without its ">"; out then keeps what came before.
bool DecodeControlChars(const char* text, CString& out);
