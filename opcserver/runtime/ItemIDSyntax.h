// The characters of the item-ID syntax: one separator between the levels of the tree,
// an escape character that makes the next character literal, and the quotes that wrap
// a name containing the separator.
#pragma once

inline constexpr char ItemIDSeparator[] = ".";
inline constexpr char ItemIDEscape = '\\';
inline constexpr char ItemIDOpenQuote = '[';
inline constexpr char ItemIDCloseQuote = ']';
