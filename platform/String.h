// The class library's narrow text (8-bit, in the thread's ANSI code page).
// A value type: copies are independent. Lengths and indexes are int; an index
// outside the text is clamped where a result still makes sense and refused
// with CInvalidArgException where it does not (GetAt, SetAt).
// Wide text converts with CP_THREAD_ACP; a failed conversion raises CWin32Exception.
// Out of memory raises CMemoryException.
#pragma once

#include "platform/LibraryAllocator.h"

#include <windows.h>
#include <oleauto.h>

#include <compare>
#include <cstdarg>
#include <string>
#include <string_view>

class CString
{
public:
    using Storage = std::basic_string<char, std::char_traits<char>, CLibraryAllocator<char>>;

    CString() = default;
    CString(const CString&) = default;
    CString(CString&&) noexcept = default;
    // NULL gives the empty text; a value below 0x10000 names a string resource of
    // the program and loads it (empty when there is none).
    CString(const char* text);
    CString(const char* text, int length);
    CString(char ch, int repeat = 1);
    CString(const wchar_t* text);
    CString(const wchar_t* text, int length);
    explicit CString(std::string_view text);

    CString& operator=(const CString&) = default;
    CString& operator=(CString&&) noexcept = default;
    CString& operator=(const char* text);
    CString& operator=(const wchar_t* text);
    CString& operator=(char ch);

    int GetLength() const noexcept { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const noexcept { return m_text.empty(); }
    void Empty() noexcept { m_text.clear(); }
    const char* GetString() const noexcept { return m_text.c_str(); }
    operator const char*() const noexcept { return m_text.c_str(); }
    std::string_view View() const noexcept { return std::string_view(m_text.data(), m_text.size()); }

    char GetAt(int index) const;
    void SetAt(int index, char ch);
    char operator[](int index) const { return GetAt(index); }

    // Ordinal comparisons by byte value (unsigned), like strcmp.
    int Compare(const char* other) const noexcept;
    // Ordinal comparison after upper-casing both sides as MakeUpper does.
    int CompareNoCase(const char* other) const;

    CString& operator+=(const CString& other);
    CString& operator+=(const char* text);
    CString& operator+=(char ch);
    CString& operator+=(const wchar_t* text);
    void Append(const char* text, int length);

    CString Left(int count) const;
    CString Right(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString SpanIncluding(const char* characters) const;
    CString SpanExcluding(const char* characters) const;
    // The next token at or after start, skipping leading delimiters; start then
    // points behind the token's delimiter. At the end: empty text and start = -1.
    CString Tokenize(const char* delimiters, int& start) const;

    // Searches are multibyte-aware: a match never starts on a trail byte.
    int Find(char ch, int start = 0) const noexcept;
    int Find(const char* text, int start = 0) const noexcept;
    int ReverseFind(char ch) const noexcept;
    int FindOneOf(const char* characters) const noexcept;

    // Case mapping of the ANSI code page, multibyte-aware.
    CString& MakeUpper();
    CString& MakeLower();
    CString& MakeReverse();

    // White space is space, tab, line feed, vertical tab, form feed and carriage return.
    CString& Trim();
    CString& Trim(char ch);
    CString& Trim(const char* characters);
    CString& TrimLeft();
    CString& TrimLeft(char ch);
    CString& TrimLeft(const char* characters);
    CString& TrimRight();
    CString& TrimRight(char ch);
    CString& TrimRight(const char* characters);

    // Each returns the number of replacements or removals.
    int Replace(char oldChar, char newChar);
    int Replace(const char* oldText, const char* newText);
    int Remove(char ch);
    // Each returns the new length.
    int Insert(int index, char ch);
    int Insert(int index, const char* text);
    int Delete(int index, int count = 1);

    // printf-style formatting of any length; arguments may refer to this text.
    void Format(const char* format, ...) __attribute__((format(__MINGW_PRINTF_FORMAT, 2, 3)));
    void FormatV(const char* format, va_list arguments);
    void AppendFormat(const char* format, ...) __attribute__((format(__MINGW_PRINTF_FORMAT, 2, 3)));
    void AppendFormatV(const char* format, va_list arguments);
    // The format comes from a string resource of the program.
    void Format(UINT formatId, ...);

    // Direct access to the characters: room for at least minLength characters plus
    // a terminating NUL; ReleaseBuffer then sets the length (-1: up to the first NUL).
    char* GetBuffer();
    char* GetBuffer(int minLength);
    char* GetBufferSetLength(int length);
    void ReleaseBuffer(int newLength = -1);
    void Preallocate(int length);
    void FreeExtra();

    // A new BSTR of this text in the thread's ANSI code page; the caller owns it.
    BSTR AllocSysString() const;
    // Replaces *target (freeing the old one) with such a BSTR and returns it.
    BSTR SetSysString(BSTR* target) const;

    // Loads a string resource; false (text unchanged) when there is none.
    BOOL LoadString(UINT id);
    BOOL LoadString(HINSTANCE module, UINT id);

    friend bool operator==(const CString& left, const CString& right) noexcept
    {
        return left.m_text == right.m_text;
    }
    friend bool operator==(const CString& left, const char* right) noexcept
    {
        return left.Compare(right) == 0;
    }
    friend std::strong_ordering operator<=>(const CString& left, const CString& right) noexcept
    {
        return left.Compare(right) <=> 0;
    }
    friend std::strong_ordering operator<=>(const CString& left, const char* right) noexcept
    {
        return left.Compare(right) <=> 0;
    }

private:
    void AssignWide(const wchar_t* text, int length);
    int CharLength(std::size_t index) const noexcept;
    int ClampIndex(int index) const noexcept;

    Storage m_text;
};

CString operator+(const CString& left, const CString& right);
CString operator+(const CString& left, const char* right);
CString operator+(const char* left, const CString& right);
CString operator+(const CString& left, char right);
CString operator+(char left, const CString& right);
