/*
 * Converts the words of an interactive command line into typed values. Tokenize splits the line,
 * TakeOption and Require pull out options and check the word count, and the converters parse
 * numbers, flags, types, variants, times, interface names and separated pairs. A failed conversion
 * throws COpcUsageError, mostly through Bad, with the offending word in the text.
 */
#include "tools/opcclient/OpcArguments.h"

#include "idl/OpcCommon.h"
#include "idl/OpcDa.h"
#include "tools/opcclient/OpcText.h"

#include <oleauto.h>
#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
struct CTypeName
{
    const char* name;
    VARTYPE type;
};

const CTypeName TypeNames[] = {
    {"EMPTY", VT_EMPTY}, {"I2", VT_I2},     {"I4", VT_I4},           {"R4", VT_R4},     {"R8", VT_R8},
    {"CY", VT_CY},       {"DATE", VT_DATE}, {"BSTR", VT_BSTR},       {"BOOL", VT_BOOL}, {"VARIANT", VT_VARIANT},
    {"I1", VT_I1},       {"UI1", VT_UI1},   {"UI2", VT_UI2},         {"UI4", VT_UI4},   {"I8", VT_I8},
    {"UI8", VT_UI8},     {"INT", VT_INT},   {"UINT", VT_UINT},
};

// Builds texts such as "not a number: x".
[[noreturn]] void Bad(const char* what, const std::string& word)
{
    throw COpcUsageError{std::string("not ") + what + ": " + word};
}
} // namespace

COpcArguments COpcArgumentParser::Tokenize(const std::string& line)
{
    COpcArguments words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (char c : line)
    {
        // A quote toggles quoting and is dropped itself, but it still marks a word: "" yields one
        // empty word, and ab"c d"e yields "abc de".
        if (c == '"')
        {
            quoted = !quoted;
            inWord = true;
        }
        else if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n'))
        {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        }
        else
        {
            word += c;
            inWord = true;
        }
    }
    // An odd number of quotes leaves quoting on, which is an error.
    if (quoted)
        throw COpcUsageError{"unclosed quote"};
    if (inWord)
        words.push_back(word);
    return words;
}

std::optional<std::string> COpcArgumentParser::TakeOption(COpcArguments& arguments, const char* key)
{
    // The prefix includes '=', so "rate" matches "rate=5" but not "rates=5"; only the first match
    // is removed, and "rate=" gives an empty string rather than nullopt.
    const std::string prefix = std::string(key) + "=";
    for (auto word = arguments.begin(); word != arguments.end(); ++word)
        if (word->compare(0, prefix.size(), prefix) == 0)
        {
            std::string value = word->substr(prefix.size());
            arguments.erase(word);
            return value;
        }
    return std::nullopt;
}

void COpcArgumentParser::Require(const COpcArguments& arguments, size_t count, const char* syntax)
{
    if (arguments.size() < count)
        throw COpcUsageError{std::string("usage: ") + syntax};
}

unsigned long COpcArgumentParser::Number(const std::string& word)
{
    char* end = nullptr;
    // Base 0 reads "0x1F" as 31 and "010" as octal 8; the leading '-' is rejected because strtoul
    // would otherwise wrap "-1" to the largest value.
    const unsigned long value = std::strtoul(word.c_str(), &end, 0);
    if (word.empty() || *end || word[0] == '-')
        Bad("a number", word);
    return value;
}

long COpcArgumentParser::Signed(const std::string& word)
{
    char* end = nullptr;
    const long value = std::strtol(word.c_str(), &end, 0);
    if (word.empty() || *end)
        Bad("a number", word);
    return value;
}

double COpcArgumentParser::Real(const std::string& word)
{
    // "nan" in any case gives a quiet NaN.
    if (strcasecmp(word.c_str(), "nan") == 0)
        return std::nan("");
    char* end = nullptr;
    const double value = std::strtod(word.c_str(), &end);
    if (word.empty() || *end)
        Bad("a real number", word);
    return value;
}

bool COpcArgumentParser::Flag(const std::string& word)
{
    if (word == "1" || strcasecmp(word.c_str(), "true") == 0)
        return true;
    if (word == "0" || strcasecmp(word.c_str(), "false") == 0)
        return false;
    Bad("0 or 1", word);
}

OPCDATASOURCE COpcArgumentParser::DataSource(const std::string& word)
{
    if (strcasecmp(word.c_str(), "cache") == 0)
        return OPC_DS_CACHE;
    if (strcasecmp(word.c_str(), "device") == 0)
        return OPC_DS_DEVICE;
    // Any other word must be a plain number, passed through as the enum value.
    return static_cast<OPCDATASOURCE>(Number(word));
}

VARTYPE COpcArgumentParser::VarType(const std::string& word)
{
    static const std::string arrayPrefix = "ARRAY|";
    // The prefix recurses, so "array|i4" gives VT_ARRAY|VT_I4.
    if (strncasecmp(word.c_str(), arrayPrefix.c_str(), arrayPrefix.size()) == 0)
        return static_cast<VARTYPE>(VT_ARRAY | VarType(word.substr(arrayPrefix.size())));
    for (const CTypeName& known : TypeNames)
        if (strcasecmp(known.name, word.c_str()) == 0)
            return known.type;
    // A word starting with a digit is a raw VARTYPE, so "3" gives VT_I4.
    if (!word.empty() && std::isdigit(static_cast<unsigned char>(word[0])))
        return static_cast<VARTYPE>(Number(word));
    Bad("a type", word);
}

CComVariant COpcArgumentParser::Value(const std::string& word)
{
    // The first colon splits, so "BSTR:a:b" carries the text "a:b".
    const size_t colon = word.find(':');
    if (colon == std::string::npos)
        Bad("<type>:<value>", word);
    const VARTYPE type = VarType(word.substr(0, colon));
    const std::string text = word.substr(colon + 1);
    CComVariant value;
    if (type == VT_EMPTY)
        return value;
    // BOOL goes through Flag, so "BOOL:true" and "BOOL:1" both give VT_BOOL true.
    if (type == VT_BOOL)
        return CComVariant(Flag(text));
    // Other types start as a BSTR and are converted in place with the invariant locale, so
    // "R8:1.5" needs a dot whatever the user locale.
    value = COpcText::Wide(text.c_str()).c_str();
    if (type != VT_BSTR && FAILED(VariantChangeTypeEx(&value, &value, LOCALE_INVARIANT, 0, type)))
        Bad("a value of its type", word);
    return value;
}

FILETIME COpcArgumentParser::Time(const std::string& word)
{
    SYSTEMTIME st{};
    unsigned year, month, day, hour, minute, second, milliseconds = 0;
    // milliseconds starts at 0, so a time without the ".mmmZ" part still gives six fields and is
    // accepted; fewer than six fields fails.
    const int fields = std::sscanf(word.c_str(), "%u-%u-%uT%u:%u:%u.%uZ", &year, &month, &day, &hour, &minute,
                                   &second, &milliseconds);
    if (fields < 6)
        Bad("a time", word);
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    st.wHour = static_cast<WORD>(hour);
    st.wMinute = static_cast<WORD>(minute);
    st.wSecond = static_cast<WORD>(second);
    st.wMilliseconds = static_cast<WORD>(milliseconds);
    FILETIME time{};
    // Out-of-range fields, such as month 13, are rejected here; the time is taken as UTC without
    // conversion.
    if (!SystemTimeToFileTime(&st, &time))
        Bad("a time", word);
    return time;
}

bool COpcArgumentParser::Split(const std::string& word, char separator, std::string& before, std::string& after)
{
    // The last separator splits, so "a.b.c" at '.' gives "a.b" and "c".
    const size_t at = word.rfind(separator);
    if (at == std::string::npos)
        return false;
    before = word.substr(0, at);
    after = word.substr(at + 1);
    return true;
}

IID COpcArgumentParser::Interface(const std::string& word)
{
    struct CInterfaceName
    {
        const char* name;
        const IID* iid;
    };
    static const CInterfaceName names[] = {
        {"IUnknown", &IID_IUnknown},         {"IOPCItemMgt", &IID_IOPCItemMgt},
        {"IOPCGroupStateMgt", &IID_IOPCGroupStateMgt}, {"IOPCSyncIO", &IID_IOPCSyncIO},
        {"IOPCSyncIO2", &IID_IOPCSyncIO2},   {"IDataObject", &IID_IDataObject},
        {"IEnumString", &IID_IEnumString},   {"IEnumUnknown", &IID_IEnumUnknown},
        {"IConnectionPointContainer", &IID_IConnectionPointContainer},
        {"IOPCDataCallback", &IID_IOPCDataCallback}, {"IOPCShutdown", &IID_IOPCShutdown},
    };
    for (const CInterfaceName& known : names)
        if (strcasecmp(known.name, word.c_str()) == 0)
            return *known.iid;
    Bad("an interface name", word);
}
