// The decoders' and the read scaling's own conversions of a value text back into a
// number, independent of the thread's locale: leading white space skipped, an optional
// sign, then the longest number that the text begins with; a text without one gives 0.
// Configuration columns are read by the configuration reader's own parser (decimal comma
// accepted there); these serve only record texts.
#pragma once

#include <cstdint>
#include <string>

// Decimal digits up to the first other character; beyond 32 bits the nearest limit.
std::int32_t TextToInt32(const std::string& text) noexcept;
// The same in 64 bits.
std::int64_t TextToInt64(const std::string& text) noexcept;
// A decimal floating-point number with "." as the decimal point.
double TextToDouble(const std::string& text) noexcept;
// True when the whole text, blanks around it allowed, is such a number; number := it.
bool ReadWholeNumber(const std::string& text, double& number) noexcept;
