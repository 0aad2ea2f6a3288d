// A string list that converts to and from the registry's multi-string form: a sequence
// of NUL-terminated narrow texts followed by one more NUL. Wide forms convert each entry
// with the thread's ANSI code page.
#pragma once

#include "foundation/text/StringListPlus.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

template <class KEY, class ARG_KEY>
class CSet;
using CStringSet = CSet<CString, LPCSTR>;

class CMultiString : public CStringListPlus
{
public:
    // A multi-string whose end is only its final NUL.
    static constexpr std::size_t Unbounded = SIZE_MAX;

    CMultiString() = default;
    CMultiString(const CStringList& source);
    // The set's members in its iteration order.
    explicit CMultiString(const CStringSet& source);
    // The entries up to the first empty one or the end of length characters, whichever
    // comes first (a last entry without its NUL ends at that end). NULL: no entries.
    explicit CMultiString(const char* multiString, std::size_t length = Unbounded);
    explicit CMultiString(const wchar_t* multiString, std::size_t length = Unbounded);

    // Characters of the narrow form: each entry with its NUL, plus the final NUL (2 for
    // an empty list, whose form is two NULs).
    std::size_t GetMultiStringLength() const;
    // Both write into a buffer of GetMultiStringLength() characters. The wide form puts
    // the converted entries back to back and fills the rest of the buffer with NULs; an
    // entry that would not fit raises CInvalidArgException.
    void GetMultiString(char* buffer) const;
    void GetWideMultiString(wchar_t* buffer) const;

    // The entries with the separator between them (none when NULL).
    CString Join(const char* separator) const;
    // Clears the list, then adds the pieces of the text (or string resource) between
    // separators, matched as multibyte text. The first empty piece ends the split.
    void Split(LPCSTR text, LPCSTR separator);

    // The same parse into a cleared list or set.
    static void Parse(const char* data, std::size_t length, CStringList& list);
    static void Parse(const char* data, std::size_t length, CStringSet& set);
    // The narrow form of a set: an empty set gives a single NUL.
    static std::vector<char> EncodeSet(const CStringSet& set);
    // The wide form of a set, sized (characters of the narrow form) wide characters.
    static std::vector<wchar_t> EncodeSetWide(const CStringSet& set);
};
