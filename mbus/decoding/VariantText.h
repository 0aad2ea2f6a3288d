// Hands an 8-bit record text to a VARIANT as VT_BSTR, converted with the thread's ANSI
// code page.
#pragma once

#include <oleauto.h>

#include <string>

// The VARIANT must be empty. A failed allocation raises CMemoryException.
void SetVariantText(VARIANT& value, const std::string& text);
// The text of a VT_BSTR in the thread's ANSI code page.
std::string VariantTextOf(const VARIANT& value);
