// Reading the words of an interactive command line. Every failure throws
// COpcUsageError with a text naming the bad word.
#pragma once

#include "idl/OpcDa.h"
#include "platform/ComVariant.h"
#include "tools/opcclient/InteractiveCommand.h"

#include <windows.h>

#include <optional>
#include <string>

class COpcArgumentParser
{
public:
    // Blank-separated words; "..." keeps blanks and may be empty.
    static COpcArguments Tokenize(const std::string& line);
    // Removes the first "key=..." word and gives its text.
    static std::optional<std::string> TakeOption(COpcArguments& arguments, const char* key);
    // At least `count` words, else the usage error "usage: <syntax>".
    static void Require(const COpcArguments& arguments, size_t count, const char* syntax);

    static unsigned long Number(const std::string& word);  // decimal or 0x...
    static long Signed(const std::string& word);
    static double Real(const std::string& word);  // also "nan"
    static bool Flag(const std::string& word);  // 0/1/true/false
    // "cache", "device" (without case) or a number.
    static OPCDATASOURCE DataSource(const std::string& word);
    // A type name (EMPTY, I2, I4, R4, R8, CY, DATE, BSTR, BOOL, VARIANT, I1, UI1, UI2,
    // UI4, I8, UI8, INT, UINT), "ARRAY|<name>", or a number.
    static VARTYPE VarType(const std::string& word);
    // "<type>:<text>", e.g. "I4:7", "BSTR:abc", "R8:1.5", "BOOL:1", "EMPTY:".
    static CComVariant Value(const std::string& word);
    // "2024-01-02T03:04:05.000Z" (milliseconds optional).
    static FILETIME Time(const std::string& word);
    // An interface by name: IUnknown, IOPCItemMgt, IOPCGroupStateMgt, IOPCSyncIO,
    // IOPCSyncIO2, IDataObject, IEnumString, IEnumUnknown, IConnectionPointContainer,
    // IOPCDataCallback, IOPCShutdown.
    static IID Interface(const std::string& word);
    // "<before><separator><after>", split at the last separator; false without one.
    static bool Split(const std::string& word, char separator, std::string& before, std::string& after);
};
