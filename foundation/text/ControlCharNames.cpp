/*
 * Maps control characters to bracketed names and back. A fixed table names codes 0-31 and 127; the
 * encoders replace those and high codes with bracketed forms, one character at a time. The decoder
 * reads names back through a name-to-code map built on first use and then only read, so threads
 * may share it.
 */
#include "foundation/text/ControlCharNames.h"

#include "platform/InvalidArgException.h"
#include "platform/Map.h"

#include <mutex>

namespace
{
// Codes scanned when building the reverse map; within them only 0-31 and 127 have names.
constexpr int NamedCodeCount = 128;
constexpr int DeleteCode = 127;

constexpr const char* ControlNames[32] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "HT", "LF",
    "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

// Null for every code without a name, which tells callers to pass the character through.
const char* NameOf(unsigned code)
{
    if (code < 32)
        return ControlNames[code];
    if (code == DeleteCode)
        return "DEL";
    return nullptr;
}

CString Bracketed(const char* name)
{
    CString text;
    text.Format("<%s>", name);
    return text;
}

// Name -> code for the named characters; built once, then only read.
class CControlCharCodes
{
public:
    CControlCharCodes() : m_codes(10)
    {
        for (unsigned code = 0; code < NamedCodeCount; ++code)
            if (const char* name = NameOf(code))
                m_codes.SetAt(CString(name), static_cast<BYTE>(code));
    }

    bool Lookup(const CString& name, BYTE& code) const { return m_codes.Lookup(name, code) != FALSE; }

private:
    CMap<CString, const CString&, BYTE, BYTE> m_codes;
};

const CControlCharCodes& ControlCharCodes()
{
    static const CControlCharCodes codes; // thread-safe first initialisation
    return codes;
}
}

CString CharToName(char ch)
{
    const unsigned char code = static_cast<unsigned char>(ch);
    // Bytes 0x80-0xFF print as their signed value, e.g. 0xE9 is 233, and 233 - 256 gives <-23>.
    if (code >= 0x80)
    {
        CString text;
        text.Format("<%d>", static_cast<int>(static_cast<signed char>(ch)));
        return text;
    }
    if (const char* name = NameOf(code))
        return Bracketed(name);
    return CString(ch);
}

CString WCharToName(wchar_t ch)
{
    const unsigned code = static_cast<unsigned>(ch);
    // Unlike the narrow form, codes from 128 up print unsigned, e.g. wide code 233 gives <233>.
    if (code >= NamedCodeCount)
    {
        CString text;
        text.Format("<%u>", code);
        return text;
    }
    if (const char* name = NameOf(code))
        return Bracketed(name);
    char narrow = 0;
    // Converts into at most one byte of the thread's ANSI code page; narrow starts at 0 in case
    // nothing is written.
    WideCharToMultiByte(CP_THREAD_ACP, 0, &ch, 1, &narrow, 1, nullptr, nullptr);
    return CString(narrow);
}

CString EncodeControlChars(const CString& text)
{
    CString encoded;
    // Byte by byte, so each byte of a multibyte character is encoded on its own.
    for (int index = 0; index < text.GetLength(); ++index)
        encoded += CharToName(text[index]);
    return encoded;
}

CString EncodeControlChars(std::wstring_view text)
{
    CString encoded;
    for (wchar_t ch : text)
        encoded += WCharToName(ch);
    return encoded;
}

// Appends to out without clearing it first, so a caller can build one result from several texts.
bool DecodeControlChars(const char* text, CString& out)
{
    EnsureArgument(text != nullptr);
    const CControlCharCodes& codes = ControlCharCodes();
    for (const char* cursor = text; *cursor != '\0'; ++cursor)
    {
        if (*cursor != '<')
        {
            out += *cursor;
            continue;
        }
        const char* end = cursor + 1;
        // Stops at the first '>', so a '<' inside becomes part of the name, e.g. "<<CR>" looks up
        // "<CR" and fails.
        while (*end != '\0' && *end != '>')
            ++end;
        if (*end == '\0')
            return false;
        CString name(cursor + 1, static_cast<int>(end - cursor - 1));
        // Upper-cased so "<cr>" and "<Cr>" decode like "<CR>".
        name.MakeUpper();
        BYTE code = 0;
        // "<>" is rejected like an unknown name.
        if (name.IsEmpty() || !codes.Lookup(name, code))
            return false;
        out += static_cast<char>(code);
        // The loop's increment then steps past the '>'.
        cursor = end;
    }
    return true;
}
