// How the M-Bus readers hand an 8-bit text to a VARIANT as VT_BSTR, converted with the
// thread's ANSI code page, and read it back.
#pragma once

#include <oleauto.h>

#include <string>

// The VARIANT must be empty. The whole text is converted, NUL bytes included. A failed
// allocation raises CMemoryException.
void SetVariantText(VARIANT& value, const std::string& text);
// The text of a VT_BSTR in the thread's ANSI code page.
std::string VariantTextOf(const VARIANT& value);
