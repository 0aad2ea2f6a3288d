/*
 * Formats COM and OPC values as text. HResult pairs the hex code with the system message text and
 * falls back to a built-in table for codes the system leaves undescribed. Time, ServerState and
 * Quality format their values, and Utf8 and Wide convert strings. Value and Sample build on
 * ScalarText and ArrayText, which convert VARIANTs; array elements go through the scalar path one
 * by one.
 */
#include "tools/opcclient/OpcText.h"

#include "idl/OpcError.h"

#include <oleauto.h>

#include <cstdio>

namespace
{
// Texts for codes that the system message table may lack (Wine's has few COM texts).
struct CKnownCode
{
    HRESULT code;
    const char* text;
};

// Consulted only when FormatMessage returns no text, and the first matching code wins.
const CKnownCode KnownCodes[] = {
    {E_FAIL, "Unspecified error"},
    {E_INVALIDARG, "One or more arguments are invalid"},
    {E_OUTOFMEMORY, "Out of memory"},
    {E_NOINTERFACE, "No such interface supported"},
    {E_NOTIMPL, "Not implemented"},
    {E_POINTER, "Invalid pointer"},
    {REGDB_E_CLASSNOTREG, "Class not registered"},
    {CO_E_CLASSSTRING, "Invalid class string"},
    {CO_E_SERVER_EXEC_FAILURE, "Server execution failed"},
    {RPC_E_DISCONNECTED, "The object invoked has disconnected from its clients"},
    {HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE), "The RPC server is unavailable"},
    {HRESULT_FROM_WIN32(RPC_S_CALL_FAILED), "The remote procedure call failed"},
    {OPC_E_INVALIDHANDLE, "OPC_E_INVALIDHANDLE"},
    {OPC_E_BADTYPE, "OPC_E_BADTYPE"},
    {OPC_E_PUBLIC, "OPC_E_PUBLIC"},
    {OPC_E_BADRIGHTS, "OPC_E_BADRIGHTS"},
    {OPC_E_UNKNOWNITEMID, "OPC_E_UNKNOWNITEMID"},
    {OPC_E_INVALIDITEMID, "OPC_E_INVALIDITEMID"},
    {OPC_E_INVALIDFILTER, "OPC_E_INVALIDFILTER"},
    {OPC_E_UNKNOWNPATH, "OPC_E_UNKNOWNPATH"},
    {OPC_E_RANGE, "OPC_E_RANGE"},
    {OPC_E_DUPLICATENAME, "OPC_E_DUPLICATENAME"},
    {OPC_E_INVALIDCONFIGFILE, "OPC_E_INVALIDCONFIGFILE"},
    {OPC_E_NOTFOUND, "OPC_E_NOTFOUND"},
    {OPC_E_INVALID_PID, "OPC_E_INVALID_PID"},
    {OPC_E_DEADBANDNOTSET, "OPC_E_DEADBANDNOTSET"},
    {OPC_E_DEADBANDNOTSUPPORTED, "OPC_E_DEADBANDNOTSUPPORTED"},
    {OPC_E_NOBUFFERING, "OPC_E_NOBUFFERING"},
    {OPC_E_INVALIDCONTINUATIONPOINT, "OPC_E_INVALIDCONTINUATIONPOINT"},
    {OPC_E_RATENOTSET, "OPC_E_RATENOTSET"},
    {OPC_E_NOTSUPPORTED, "OPC_E_NOTSUPPORTED"},
};
}

std::string COpcText::HResult(HRESULT hr)
{
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    char* buffer = nullptr;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    // The copy is bounded by length, not by a terminator. With no buffer, length is 0 and the text
    // is empty.
    std::string text(buffer ? buffer : "", length);
    LocalFree(buffer);
    // Trailing CR, LF, spaces and periods are trimmed: "Class not registered.\r\n" becomes "Class
    // not registered".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    for (const CKnownCode& known : KnownCodes)
        if (text.empty() && known.code == hr)
            text = known.text;
    // With no text, only the hex code is printed; otherwise, for example, "0x80004005 (Unspecified
    // error)".
    return text.empty() ? std::string(code) : std::string(code) + " (" + text + ")";
}

std::string COpcText::Time(const FILETIME& time)
{
    SYSTEMTIME st{};
    // A FILETIME that FileTimeToSystemTime rejects prints a marker instead of a date.
    if (!FileTimeToSystemTime(&time, &st))
        return "(invalid time)";
    char text[40];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", st.wYear, st.wMonth, st.wDay, st.wHour,
                  st.wMinute, st.wSecond, st.wMilliseconds);
    return text;
}

std::string COpcText::ServerState(OPCSERVERSTATE state)
{
    static const char* const names[] = {"RUNNING", "FAILED", "NOCONFIG", "SUSPENDED", "TEST", "COMM_FAULT"};
    // names[state - 1] relies on OPC_STATUS_RUNNING being 1 and the states being consecutive. For
    // example, 4 gives "SUSPENDED (4)", and any value out of range gives "UNKNOWN (n)".
    std::string name = state >= OPC_STATUS_RUNNING && state <= OPC_STATUS_COMM_FAULT ? names[state - 1] : "UNKNOWN";
    return name + " (" + std::to_string(static_cast<int>(state)) + ")";
}

std::string COpcText::Quality(WORD quality)
{
    char text[32];
    // Only the bits under OPC_QUALITY_MASK choose the word, while the full value is still printed
    // in hex.
    const char* kind = (quality & OPC_QUALITY_MASK) == OPC_QUALITY_GOOD        ? "good"
                       : (quality & OPC_QUALITY_MASK) == OPC_QUALITY_UNCERTAIN ? "uncertain"
                       : (quality & OPC_QUALITY_MASK) == OPC_QUALITY_BAD       ? "bad"
                                                                               : "invalid";
    std::snprintf(text, sizeof text, "0x%02X %s", quality, kind);
    return text;
}

std::string COpcText::Utf8(LPCWSTR text)
{
    if (!text)
        return "(null)";
    // The first call asks for the size including the terminator. A size of 1 (empty input) or 0
    // (failure) gives an empty string.
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return std::string();
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    // Drops the terminator the conversion wrote into the string.
    out.pop_back();
    return out;
}

std::wstring COpcText::Wide(const char* text)
{
    // Same two-call pattern, converting from the ANSI code page.
    int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (size <= 1)
        return std::wstring();
    std::wstring out(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), size);
    out.pop_back();
    return out;
}

namespace
{
std::string ScalarText(const VARIANT& value)
{
    // Empty and null give no text, so the line ends at "value=".
    if (value.vt == VT_EMPTY || value.vt == VT_NULL)
        return std::string();
    // Only VARIANT_TRUE is "true": a VT_BOOL holding any other non-zero value is shown as
    // its number, so that a server's malformed booleans stay visible.
    if (value.vt == VT_BOOL)
        return value.boolVal == VARIANT_TRUE ? "true"
               : value.boolVal == VARIANT_FALSE ? "false"
                                               : "bool(" + std::to_string(value.boolVal) + ")";
    // A null BSTR prints as an empty string.
    if (value.vt == VT_BSTR)
        return COpcText::Utf8(value.bstrVal ? value.bstrVal : L"");
    VARIANT text;
    VariantInit(&text);
    // Every other type is converted to a BSTR in the invariant locale, so a double 1.5 prints
    // "1.5" whatever the user's locale.
    if (FAILED(VariantChangeTypeEx(&text, const_cast<VARIANT*>(&value), LOCALE_INVARIANT, 0, VT_BSTR)))
        return "(no text)";
    std::string result = COpcText::Utf8(text.bstrVal);
    VariantClear(&text);
    return result;
}

std::string ArrayText(const VARIANT& value)
{
    SAFEARRAY* array = value.parray;
    // Only one-dimensional arrays are expanded; a null pointer or other arrays print "(array)".
    if (!array || SafeArrayGetDim(array) != 1)
        return "(array)";
    // With high = -1, the loop stays empty if the bound calls fail.
    LONG low = 0, high = -1;
    SafeArrayGetLBound(array, 1, &low);
    SafeArrayGetUBound(array, 1, &high);
    const VARTYPE elementType = static_cast<VARTYPE>(value.vt & ~VT_ARRAY);
    std::string text = "[";
    for (LONG i = low; i <= high; ++i)
    {
        VARIANT element;
        VariantInit(&element);
        HRESULT hr;
        // A VT_VARIANT array yields whole VARIANTs. Otherwise the raw element is copied into the
        // union and tagged with the element type, so ScalarText can read it and VariantClear frees
        // any copied string.
        if (elementType == VT_VARIANT)
            hr = SafeArrayGetElement(array, &i, &element);
        else
        {
            hr = SafeArrayGetElement(array, &i, &element.lVal);  // the union starts here
            if (SUCCEEDED(hr))
                element.vt = elementType;
        }
        // An element that cannot be read prints "?", as in [1,?,3].
        text += (i > low ? "," : "") + (SUCCEEDED(hr) ? ScalarText(element) : std::string("?"));
        VariantClear(&element);
    }
    return text + "]";
}
} // namespace

std::string COpcText::ValueText(const VARIANT& value)
{
    // The VT_ARRAY flag alone chooses the path, whatever the element type.
    return (value.vt & VT_ARRAY) ? ArrayText(value) : ScalarText(value);
}

std::string COpcText::Value(const VARIANT& value)
{
    // For example, a VT_I4 holding 42 gives "vt=3 value=42".
    return "vt=" + std::to_string(value.vt) + " value=" + ValueText(value);
}

std::string COpcText::Sample(WORD quality, const FILETIME& time, const VARIANT& value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", quality);
    // The quality is always two or more hex digits, with no quality word, unlike Quality.
    return std::string("quality=") + text + " time=" + Time(time) + " " + Value(value);
}
