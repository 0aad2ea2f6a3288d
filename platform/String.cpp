/*
 * Implements a narrow string class over the m_text storage, taking wide text by converting it with
 * the thread's ANSI code page in AssignWide. Integer resource identifiers given as pointers load
 * string-table text. Positions are ints that most methods clamp into the text; argument rules go
 * through EnsureArgument. Searches and character replacement step by CharLength, so the trail byte
 * of a double-byte character is never matched alone. Methods that build new text do it in a
 * separate buffer and swap it in, so arguments pointing into this text stay valid.
 */
#include "platform/String.h"

#include "platform/InvalidArgException.h"
#include "platform/Win32Exception.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

namespace
{
// The characters the argument-less Trim, TrimLeft and TrimRight remove.
constexpr const char* WhiteSpace = " \t\n\v\f\r";

bool Contains(const char* characters, char ch) noexcept
{
    // strchr would find the set's own terminator, so '\0' is excluded by hand; a null set contains
    // nothing.
    return characters != nullptr && ch != '\0' && std::strchr(characters, ch) != nullptr;
}

// Frees the BSTR if AllocSysString throws before handing it out.
struct BstrDeleter
{
    void operator()(OLECHAR* text) const noexcept { SysFreeString(text); }
};
using BstrOwner = std::unique_ptr<OLECHAR, BstrDeleter>;

// strspn and strcspn give size_t; positions here are ints, so larger counts are capped at INT_MAX.
int ClampToInt(std::size_t value) noexcept
{
    return value > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(value);
}
} // namespace

CString::CString(const char* text)
{
    *this = text;
}

CString::CString(const char* text, int length)
{
    // A negative length is rejected; null text is accepted only with length 0, giving empty text.
    EnsureArgument(length >= 0 && (text != nullptr || length == 0));
    if (length > 0)
        m_text.assign(text, static_cast<std::size_t>(length));
}

CString::CString(char ch, int repeat)
{
    // A zero or negative repeat gives empty text.
    if (repeat > 0)
        m_text.assign(static_cast<std::size_t>(repeat), ch);
}

CString::CString(const wchar_t* text)
{
    AssignWide(text, -1);
}

CString::CString(const wchar_t* text, int length)
{
    EnsureArgument(length >= 0 && (text != nullptr || length == 0));
    AssignWide(text, length);
}

// Embedded NULs in the view are kept.
CString::CString(std::string_view text) : m_text(text.data(), text.size())
{
}

CString& CString::operator=(const char* text)
{
    // Null gives empty text; a pointer whose value is an integer resource identifier loads that
    // string from the executable, leaving empty text if it is missing.
    if (text == nullptr)
        m_text.clear();
    else if (IS_INTRESOURCE(text))
    {
        m_text.clear();
        LoadString(static_cast<UINT>(reinterpret_cast<ULONG_PTR>(text)));
    }
    else
        m_text.assign(text);
    return *this;
}

CString& CString::operator=(const wchar_t* text)
{
    AssignWide(text, -1);
    return *this;
}

CString& CString::operator=(char ch)
{
    m_text.assign(1, ch);
    return *this;
}

void CString::AssignWide(const wchar_t* text, int length)
{
    // Empty input clears without calling the converter.
    if (text == nullptr || length == 0 || (length < 0 && *text == L'\0'))
    {
        m_text.clear();
        return;
    }
    // With length -1 the terminating NUL is converted too and dropped afterwards.
    const int needed = WideCharToMultiByte(CP_THREAD_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
    // A zero or negative size means the conversion failed.
    if (needed <= 0)
        ThrowLastWin32Exception();
    // Converted into separate storage, so a failure leaves the old text as it was.
    Storage converted(static_cast<std::size_t>(needed), '\0');
    if (WideCharToMultiByte(CP_THREAD_ACP, 0, text, length, converted.data(), needed, nullptr, nullptr) != needed)
        ThrowLastWin32Exception();
    if (length < 0)
        converted.pop_back();
    m_text.swap(converted);
}

char CString::GetAt(int index) const
{
    // The index must lie in [0, length).
    EnsureArgument(index >= 0 && index < GetLength());
    return m_text[static_cast<std::size_t>(index)];
}

void CString::SetAt(int index, char ch)
{
    EnsureArgument(index >= 0 && index < GetLength());
    m_text[static_cast<std::size_t>(index)] = ch;
}

int CString::Compare(const char* other) const noexcept
{
    // A null pointer compares as empty text; the comparison is by character codes and is folded to
    // -1, 0 or 1.
    const std::string_view right = other != nullptr ? std::string_view(other) : std::string_view();
    const int result = View().compare(right);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

int CString::CompareNoCase(const char* other) const
{
    // Upper-cases copies with CharUpperBuffA and compares those: abc against ABD gives -1.
    CString left(*this);
    CString right(other);
    return left.MakeUpper().Compare(right.MakeUpper());
}

CString& CString::operator+=(const CString& other)
{
    m_text.append(other.m_text);
    return *this;
}

CString& CString::operator+=(const char* text)
{
    if (text != nullptr)
        m_text.append(text);
    return *this;
}

CString& CString::operator+=(char ch)
{
    m_text.push_back(ch);
    return *this;
}

CString& CString::operator+=(const wchar_t* text)
{
    m_text.append(CString(text).m_text);
    return *this;
}

void CString::Append(const char* text, int length)
{
    // Same rule as the constructor: null text only with length 0.
    EnsureArgument(length >= 0 && (text != nullptr || length == 0));
    m_text.append(text, static_cast<std::size_t>(length));
}

int CString::ClampIndex(int index) const noexcept
{
    // With length 5, -3 becomes 0 and 9 becomes 5.
    return std::clamp(index, 0, GetLength());
}

CString CString::Left(int count) const
{
    return CString(View().substr(0, static_cast<std::size_t>(ClampIndex(count))));
}

CString CString::Right(int count) const
{
    const int length = ClampIndex(count);
    // Right(2) of hello is lo; Right(10) of abc is abc.
    return CString(View().substr(m_text.size() - static_cast<std::size_t>(length)));
}

CString CString::Mid(int first) const
{
    return CString(View().substr(static_cast<std::size_t>(ClampIndex(first))));
}

CString CString::Mid(int first, int count) const
{
    const int start = ClampIndex(first);
    // The count is clamped to what remains after start: hello.Mid(3, 10) is lo.
    const int length = std::clamp(count, 0, GetLength() - start);
    return CString(View().substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length)));
}

CString CString::SpanIncluding(const char* characters) const
{
    // A null set gives empty text, while SpanExcluding with a null set gives the whole text.
    if (characters == nullptr)
        return CString();
    return Left(ClampToInt(std::strspn(GetString(), characters)));
}

CString CString::SpanExcluding(const char* characters) const
{
    if (characters == nullptr)
        return *this;
    return Left(ClampToInt(std::strcspn(GetString(), characters)));
}

// start is read and written back. For a,,b with delimiter , from 0: a is returned with start 2;
// then the skipped comma gives b with start 5; then start lies past the end, so start becomes -1
// and the result is empty.
CString CString::Tokenize(const char* delimiters, int& start) const
{
    EnsureArgument(start >= -1);
    if (start >= 0 && start < GetLength())
    {
        // Without delimiters the rest of the text is one token.
        if (delimiters == nullptr || *delimiters == '\0')
        {
            CString rest = Mid(start);
            start = GetLength();
            return rest;
        }
        const char* place = GetString() + start;
        const int skipped = ClampToInt(std::strspn(place, delimiters));
        if (start + skipped < GetLength())
        {
            const int first = start + skipped;
            const int length = ClampToInt(std::strcspn(GetString() + first, delimiters));
            // The +1 steps over the delimiter that ended the token.
            start = first + length + 1;
            return Mid(first, length);
        }
    }
    start = -1;
    return CString();
}

int CString::CharLength(std::size_t index) const noexcept
{
    // A lead byte of the ANSI code page with a byte after it makes a two-byte character; a lone
    // lead byte at the end counts as one.
    return index + 1 < m_text.size() && IsDBCSLeadByte(static_cast<BYTE>(m_text[index])) ? 2 : 1;
}

int CString::Find(char ch, int start) const noexcept
{
    const char text[2] = {ch, '\0'};
    // '\0' is never found.
    return ch == '\0' ? -1 : Find(text, start);
}

int CString::Find(const char* text, int start) const noexcept
{
    // Null or empty text, or a negative start, is never found; a start past the end also gives -1
    // because the loop does not run.
    if (text == nullptr || *text == '\0' || start < 0)
        return -1;
    const std::string_view wanted(text);
    // Matches are tried only at character starts, so a trail byte never begins a match.
    for (std::size_t index = static_cast<std::size_t>(start); index + wanted.size() <= m_text.size();
         index += static_cast<std::size_t>(CharLength(index)))
        if (View().compare(index, wanted.size(), wanted) == 0)
            return static_cast<int>(index);
    return -1;
}

int CString::ReverseFind(char ch) const noexcept
{
    int found = -1;
    // Walks forward keeping the last hit, since walking backward could not tell a trail byte from
    // a character.
    for (std::size_t index = 0; index < m_text.size(); index += static_cast<std::size_t>(CharLength(index)))
        if (m_text[index] == ch)
            found = static_cast<int>(index);
    return found;
}

int CString::FindOneOf(const char* characters) const noexcept
{
    // A null set finds nothing.
    for (std::size_t index = 0; index < m_text.size(); index += static_cast<std::size_t>(CharLength(index)))
        if (Contains(characters, m_text[index]))
            return static_cast<int>(index);
    return -1;
}

CString& CString::MakeUpper()
{
    if (!m_text.empty())
        CharUpperBuffA(m_text.data(), static_cast<DWORD>(m_text.size()));
    return *this;
}

CString& CString::MakeLower()
{
    if (!m_text.empty())
        CharLowerBuffA(m_text.data(), static_cast<DWORD>(m_text.size()));
    return *this;
}

CString& CString::MakeReverse()
{
    // Reverses bytes, so double-byte characters come out with their bytes swapped.
    std::reverse(m_text.begin(), m_text.end());
    return *this;
}

CString& CString::Trim()
{
    // Contains excludes '\0', so Trim('\0') removes nothing.
    return TrimRight().TrimLeft();
}

CString& CString::Trim(char ch)
{
    return TrimRight(ch).TrimLeft(ch);
}

CString& CString::Trim(const char* characters)
{
    return TrimRight(characters).TrimLeft(characters);
}

CString& CString::TrimLeft()
{
    return TrimLeft(WhiteSpace);
}

CString& CString::TrimLeft(char ch)
{
    const char characters[2] = {ch, '\0'};
    return TrimLeft(characters);
}

CString& CString::TrimLeft(const char* characters)
{
    std::size_t count = 0;
    while (count < m_text.size() && Contains(characters, m_text[count]))
        ++count;
    m_text.erase(0, count);
    return *this;
}

CString& CString::TrimRight()
{
    return TrimRight(WhiteSpace);
}

CString& CString::TrimRight(char ch)
{
    const char characters[2] = {ch, '\0'};
    return TrimRight(characters);
}

CString& CString::TrimRight(const char* characters)
{
    std::size_t length = m_text.size();
    while (length > 0 && Contains(characters, m_text[length - 1]))
        --length;
    m_text.resize(length);
    return *this;
}

int CString::Replace(char oldChar, char newChar)
{
    int count = 0;
    // Trail bytes are stepped over, so only whole single-byte characters are replaced; the count
    // of replacements is returned.
    for (std::size_t index = 0; index < m_text.size(); index += static_cast<std::size_t>(CharLength(index)))
        if (m_text[index] == oldChar)
        {
            m_text[index] = newChar;
            ++count;
        }
    return count;
}

int CString::Replace(const char* oldText, const char* newText)
{
    if (oldText == nullptr || *oldText == '\0')
        return 0;
    // Built aside: either argument may point into this text.
    const Storage wanted(oldText);
    const Storage replacement(newText != nullptr ? newText : "");
    Storage result;
    int count = 0;
    std::size_t index = 0;
    // Matches are taken left to right without overlap: replacing aa with b in aaa gives ba and a
    // count of 1.
    while (index < m_text.size())
    {
        if (index + wanted.size() <= m_text.size() && m_text.compare(index, wanted.size(), wanted) == 0)
        {
            result.append(replacement);
            index += wanted.size();
            ++count;
        }
        else
        {
            const std::size_t step = static_cast<std::size_t>(CharLength(index));
            result.append(m_text, index, step);
            index += step;
        }
    }
    // With no match the text is left untouched.
    if (count > 0)
        m_text.swap(result);
    return count;
}

int CString::Remove(char ch)
{
    Storage result;
    result.reserve(m_text.size());
    int count = 0;
    for (std::size_t index = 0; index < m_text.size();)
    {
        const std::size_t step = static_cast<std::size_t>(CharLength(index));
        // Only single-byte characters match, so a double-byte character is copied whole.
        if (step == 1 && m_text[index] == ch)
            ++count;
        else
            result.append(m_text, index, step);
        index += step;
    }
    m_text.swap(result);
    return count;
}

int CString::Insert(int index, char ch)
{
    // The index is clamped: abc.Insert(10, 'x') gives abcx; the new length is returned.
    m_text.insert(static_cast<std::size_t>(ClampIndex(index)), 1, ch);
    return GetLength();
}

int CString::Insert(int index, const char* text)
{
    if (text != nullptr)
    {
        // Copied first, since text may point into this string.
        const Storage inserted(text);
        m_text.insert(static_cast<std::size_t>(ClampIndex(index)), inserted);
    }
    return GetLength();
}

int CString::Delete(int index, int count)
{
    const int start = ClampIndex(index);
    // hello.Delete(1, 10) leaves h and returns 1.
    const int length = std::clamp(count, 0, GetLength() - start);
    m_text.erase(static_cast<std::size_t>(start), static_cast<std::size_t>(length));
    return GetLength();
}

void CString::Format(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    FormatV(format, arguments);
    va_end(arguments);
}

void CString::Format(UINT formatId, ...)
{
    CString format;
    // A format resource that fails to load leaves the format empty, so the result is empty.
    format.LoadString(formatId);
    va_list arguments;
    va_start(arguments, formatId);
    FormatV(format, arguments);
    va_end(arguments);
}

void CString::FormatV(const char* format, va_list arguments)
{
    // Built aside so the arguments may point into the current text, which is then replaced.
    CString result;
    result.AppendFormatV(format, arguments);
    m_text.swap(result.m_text);
}

void CString::AppendFormat(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    AppendFormatV(format, arguments);
    va_end(arguments);
}

void CString::AppendFormatV(const char* format, va_list arguments)
{
    EnsureArgument(format != nullptr);
    // Measure first, then write into a separate buffer: the arguments may point
    // into this text.
    va_list measure;
    va_copy(measure, arguments);
    // vsnprintf with no buffer returns the length without the terminator; a negative result is a
    // formatting error.
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    EnsureArgument(length >= 0);
    Storage formatted(static_cast<std::size_t>(length), '\0');
    va_list write;
    va_copy(write, arguments);
    // The +1 gives vsnprintf room for its terminating NUL after length characters.
    std::vsnprintf(formatted.data(), formatted.size() + 1, format, write);
    va_end(write);
    m_text.append(formatted);
}

char* CString::GetBuffer()
{
    // The pointer stays valid only until the text next changes size.
    return m_text.data();
}

char* CString::GetBuffer(int minLength)
{
    EnsureArgument(minLength >= 0);
    // Grows with NULs but never shrinks.
    if (static_cast<std::size_t>(minLength) > m_text.size())
        m_text.resize(static_cast<std::size_t>(minLength), '\0');
    return m_text.data();
}

char* CString::GetBufferSetLength(int length)
{
    EnsureArgument(length >= 0);
    m_text.resize(static_cast<std::size_t>(length), '\0');
    return m_text.data();
}

void CString::ReleaseBuffer(int newLength)
{
    // -1 takes the length up to the first NUL within the current size: after GetBuffer(10) and
    // writing abc with a NUL, the length becomes 3. A larger length than the current one is
    // rejected.
    if (newLength < 0)
        newLength = static_cast<int>(strnlen(m_text.c_str(), m_text.size()));
    EnsureArgument(newLength <= GetLength());
    m_text.resize(static_cast<std::size_t>(newLength));
}

void CString::Preallocate(int length)
{
    EnsureArgument(length >= 0);
    // Only reserves capacity; the text and its length are unchanged.
    m_text.reserve(static_cast<std::size_t>(length));
}

void CString::FreeExtra()
{
    m_text.shrink_to_fit();
}

BSTR CString::AllocSysString() const
{
    const int length = GetLength();
    // Empty text skips the converter and gives a zero-length BSTR.
    const int needed =
        length == 0 ? 0 : MultiByteToWideChar(CP_THREAD_ACP, 0, m_text.data(), length, nullptr, 0);
    if (length > 0 && needed <= 0)
        ThrowLastWin32Exception();
    // BstrOwner frees the allocation if the second conversion throws; the caller owns the returned
    // BSTR.
    BstrOwner result(SysAllocStringLen(nullptr, static_cast<UINT>(needed)));
    if (!result)
        ThrowMemoryException();
    if (length > 0 && MultiByteToWideChar(CP_THREAD_ACP, 0, m_text.data(), length, result.get(), needed) != needed)
        ThrowLastWin32Exception();
    return result.release();
}

BSTR CString::SetSysString(BSTR* target) const
{
    EnsureArgument(target != nullptr);
    // The new BSTR is made before the old one is freed, so a failure leaves *target unchanged.
    BSTR replacement = AllocSysString();
    SysFreeString(*target);
    *target = replacement;
    return replacement;
}

BOOL CString::LoadString(UINT id)
{
    // Loads from the executable's module, whatever module this code sits in.
    return LoadString(GetModuleHandleA(nullptr), id);
}

BOOL CString::LoadString(HINSTANCE module, UINT id)
{
    // A zero buffer size gives a read-only pointer to the resource text itself, so
    // texts of any length load; they are stored in UTF-16 and converted like all
    // wide text.
    const wchar_t* resource = nullptr;
    const int length = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&resource), 0);
    // A missing or empty resource returns FALSE and leaves the text unchanged.
    if (length <= 0 || resource == nullptr)
        return FALSE;
    AssignWide(resource, length);
    return TRUE;
}

CString operator+(const CString& left, const CString& right)
{
    // Each operator copies the left side and appends the right, leaving both operands unchanged.
    CString result(left);
    result += right;
    return result;
}

CString operator+(const CString& left, const char* right)
{
    CString result(left);
    result += right;
    return result;
}

CString operator+(const char* left, const CString& right)
{
    CString result(left);
    result += right;
    return result;
}

CString operator+(const CString& left, char right)
{
    CString result(left);
    result += right;
    return result;
}

CString operator+(char left, const CString& right)
{
    CString result(left);
    result += right;
    return result;
}
