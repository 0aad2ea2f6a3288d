// Integer VARIANTs of any width from one 64-bit number.
#pragma once

#include <oleauto.h>

#include <cstdint>

// value := the number narrowed to the integer type (VT_I1 ... VT_UI8); VT_UI8 takes its
// 64 bits as they are.
void SetIntegerVariant(VARIANT& value, VARTYPE type, std::int64_t number) noexcept;
