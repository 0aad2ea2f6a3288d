/*
 * Converts between string lists or sets and the multi-string layout. Every input goes through
 * ForEachEntry, which splits at NULs and stops at the first empty entry or at the length. Every
 * output goes through WriteEntries, which takes a buffer sized by NarrowLength and checks for room
 * before each entry. Sets are first copied into a vector, so lists and sets share these templates.
 */
#include "foundation/settings/MultiString.h"

#include "foundation/mixins/Set.h"
#include "platform/InvalidArgException.h"
#include "platform/Win32Exception.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>

namespace
{
// Calls add for each entry of a narrow or wide multi-string of at most length
// characters, up to the first empty entry.
template <class Char, class Add>
void ForEachEntry(const Char* data, std::size_t length, Add add)
{
    if (data == nullptr)
        return;
    std::size_t position = 0;
    // An entry that starts with a NUL is the empty entry ending the form: "ab\0c\0\0" gives "ab"
    // and "c", and with a length of 4 it also gives "ab" and "c", the last one ending at the
    // length.
    while (position < length && data[position] != Char())
    {
        std::size_t end = position;
        while (end < length && data[end] != Char())
            ++end;
        add(data + position, end - position);
        position = end + 1;
    }
}

std::wstring Widen(const CString& text)
{
    if (text.IsEmpty())
        return std::wstring();
    // Asks for the wide length first, then converts into a string of exactly that size; if either
    // call fails, the thread's last Win32 error is thrown.
    const int needed = MultiByteToWideChar(CP_THREAD_ACP, 0, text, text.GetLength(), nullptr, 0);
    if (needed <= 0)
        ThrowLastWin32Exception();
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    if (MultiByteToWideChar(CP_THREAD_ACP, 0, text, text.GetLength(), wide.data(), needed) != needed)
        ThrowLastWin32Exception();
    return wide;
}

template <class Entries>
std::size_t NarrowLength(const Entries& entries)
{
    // Starts at 1 for the final NUL and adds each entry plus its own NUL: {"ab","c"} gives 1+3+2 =
    // 6, and no entries give 1.
    std::size_t length = 1;
    for (const CString& entry : entries)
        length += static_cast<std::size_t>(entry.GetLength()) + 1;
    return length;
}

// Writes the entries back to back, each with its NUL, then the final NUL, and fills the
// rest of the size with NULs. The written length must be `expected` when one is given.
template <class Char, class Entries, class Convert>
void WriteEntries(const Entries& entries, Char* buffer, std::size_t size, Convert convert, bool exact)
{
    EnsureArgument(buffer != nullptr);
    std::size_t position = 0;
    for (const CString& entry : entries)
    {
        const auto text = convert(entry);
        // The + 1 and the strict < keep one slot free for the final NUL after this entry's NUL.
        EnsureArgument(position + text.size() + 1 < size);
        std::copy(text.begin(), text.end(), buffer + position);
        position += text.size();
        buffer[position++] = Char();
    }
    EnsureArgument(position < size);
    buffer[position++] = Char();
    // With exact, the written length must match the size; the wide forms only fill the rest with
    // NULs.
    EnsureArgument(!exact || position == size);
    std::fill(buffer + position, buffer + size, Char());
}

std::string Narrow(const CString& text)
{
    return std::string(text.View());
}

std::vector<CString> EntriesOf(const CStringList& list)
{
    std::vector<CString> entries;
    for (POSITION position = list.GetHeadPosition(); position != nullptr;)
        entries.push_back(list.GetNext(position));
    return entries;
}

std::vector<CString> EntriesOf(const CStringSet& set)
{
    std::vector<CString> entries;
    for (POSITION position = set.GetStartPosition(); position != nullptr;)
        entries.push_back(set.GetNext(position));
    return entries;
}

// The first place of separator in text at a character boundary of the multibyte text.
const char* FindSeparator(const char* text, const char* separator, std::size_t separatorLength)
{
    // Steps with CharNextA, so a separator only matches at the start of a character and never
    // inside a double-byte one.
    for (const char* p = text; *p != '\0'; p = CharNextA(p))
        if (std::strncmp(p, separator, separatorLength) == 0)
            return p;
    return nullptr;
}
} // namespace

CMultiString::CMultiString(const CStringList& source) : CStringListPlus(source)
{
}

CMultiString::CMultiString(const CStringSet& source)
{
    for (const CString& entry : EntriesOf(source))
        AddTail(entry);
}

CMultiString::CMultiString(const char* multiString, std::size_t length)
{
    Parse(multiString, length, *this);
}

CMultiString::CMultiString(const wchar_t* multiString, std::size_t length)
{
    ForEachEntry(multiString, length,
                 [this](const wchar_t* entry, std::size_t size) { AddTail(CString(entry, static_cast<int>(size))); });
}

std::size_t CMultiString::GetMultiStringLength() const
{
    // An empty list still writes an empty first entry's NUL before the final one.
    return IsEmpty() ? 2 : NarrowLength(EntriesOf(*this));
}

void CMultiString::GetMultiString(char* buffer) const
{
    // An empty list is written by hand as two NULs, because WriteEntries would write only one and
    // the exact check (1 against 2) would raise.
    if (IsEmpty())
    {
        EnsureArgument(buffer != nullptr);
        buffer[0] = buffer[1] = '\0';
        return;
    }
    WriteEntries(EntriesOf(*this), buffer, GetMultiStringLength(), Narrow, true);
}

void CMultiString::GetWideMultiString(wchar_t* buffer) const
{
    // The buffer is sized in narrow characters; for an empty list one NUL is written and the fill
    // adds the second.
    WriteEntries(EntriesOf(*this), buffer, GetMultiStringLength(), Widen, false);
}

CString CMultiString::Join(const char* separator) const
{
    CString out;
    return JoinForward(out, separator, nullptr);
}

void CMultiString::Split(LPCSTR text, LPCSTR separator)
{
    RemoveAll();
    const CString whole(text);
    const std::size_t separatorLength = separator != nullptr ? std::strlen(separator) : 0;
    const char* rest = whole;
    // With ";", "a;b;;c" gives "a" and "b", because the empty piece stops the split before "c";
    // "a;" gives "a"; and an empty separator makes the whole text a single piece.
    while (true)
    {
        const char* next = separatorLength != 0 ? FindSeparator(rest, separator, separatorLength) : nullptr;
        const CString piece = next != nullptr ? CString(rest, static_cast<int>(next - rest)) : CString(rest);
        if (piece.IsEmpty())
            return;
        AddTail(piece);
        if (next == nullptr)
            return;
        rest = next + separatorLength;
    }
}

void CMultiString::Parse(const char* data, std::size_t length, CStringList& list)
{
    // Cleared even when data is NULL, so a missing value gives an empty list.
    list.RemoveAll();
    ForEachEntry(data, length,
                 [&list](const char* entry, std::size_t size) { list.AddTail(CString(entry, static_cast<int>(size))); });
}

void CMultiString::Parse(const char* data, std::size_t length, CStringSet& set)
{
    set.RemoveAll();
    ForEachEntry(data, length,
                 [&set](const char* entry, std::size_t size) { set.Add(CString(entry, static_cast<int>(size))); });
}

std::vector<char> CMultiString::EncodeSet(const CStringSet& set)
{
    const std::vector<CString> entries = EntriesOf(set);
    // An empty set gives a size of 1, which WriteEntries fills with the final NUL alone.
    std::vector<char> form(NarrowLength(entries));
    WriteEntries(entries, form.data(), form.size(), Narrow, true);
    return form;
}

std::vector<wchar_t> CMultiString::EncodeSetWide(const CStringSet& set)
{
    const std::vector<CString> entries = EntriesOf(set);
    // Uses the narrow count, so each widened entry must fit into that many wide characters or
    // WriteEntries raises.
    std::vector<wchar_t> form(NarrowLength(entries));
    WriteEntries(entries, form.data(), form.size(), Widen, false);
    return form;
}
