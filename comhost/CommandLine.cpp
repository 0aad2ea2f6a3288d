#include "comhost/CommandLine.h"

namespace
{
struct Keyword
{
    LPCSTR text;
    ModuleCommand command;
};

// Compared in this order at each switch.
constexpr Keyword Keywords[] = {
    {"UnregServer", ModuleCommand::UnregServer},
    {"RegServer", ModuleCommand::RegServer},
    {"Service", ModuleCommand::Service},
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

char UpperCase(char c)
{
    // CharUpperA takes a single character in the low word of the pointer argument.
    return static_cast<char>(reinterpret_cast<UINT_PTR>(
        CharUpperA(reinterpret_cast<LPSTR>(static_cast<UINT_PTR>(static_cast<unsigned char>(c))))));
}

// The keyword matches when all its characters are equal and the text ends there.
bool MatchesKeyword(LPCSTR text, LPCSTR keyword)
{
    while (*keyword != '\0') {
        if (UpperCase(*text) != UpperCase(*keyword))
            return false;
        text = CharNextA(text);
        keyword = CharNextA(keyword);
    }
    return *text == '\0' || IsBlank(*text);
}
} // namespace

LPCSTR SkipProgramPath(LPCSTR commandLine)
{
    LPCSTR p = commandLine;
    while (IsBlank(*p))
        p = CharNextA(p);
    if (*p == '"') {
        p = CharNextA(p);
        while (*p != '\0' && *p != '"')
            p = CharNextA(p);
        return *p == '"' ? CharNextA(p) : p;
    }
    while (*p != '\0' && !IsBlank(*p))
        p = CharNextA(p);
    return p;
}

ModuleCommand FindModuleCommand(LPCSTR commandLine)
{
    if (commandLine == nullptr)
        return ModuleCommand::Run;
    for (LPCSTR p = SkipProgramPath(commandLine); *p != '\0'; p = CharNextA(p)) {
        if (*p != '-' && *p != '/')
            continue;
        LPCSTR word = CharNextA(p);
        for (const Keyword& keyword : Keywords)
            if (MatchesKeyword(word, keyword.text))
                return keyword.command;
    }
    return ModuleCommand::Run;
}
