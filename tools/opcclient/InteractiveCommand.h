// The interactive mode of OpcClient.exe (`OpcClient.exe <server> -`): one connection,
// one command a line on stdin, the answers on stdout.
//
// Input: words separated by blanks; "..." groups blanks into one word ("" is the empty
// word); a line starting with '#' is a comment. Optional arguments are key=value words.
// Items are named by their item ID (as added in that group by this session) or by
// "#<server handle>" (any number, also 0 or a removed handle); an ID added twice to a
// group names the first of its items. Groups are named by the
// label they were added or fetched under (see addgroup, getgroup); setname does not
// change the label. "#<server handle>" names a group handle for removegroup.
//
// Output, one record a line, stable for scripts:
//   <Method> 0x<HRESULT> [key=value ...]     the result of each OPC call made
//   item <index> 0x<HRESULT> [key=value ...] [value=<text to the end of the line>]
//                                            one line per item of the call, in order
//   group <key=value ...> name=<text to the end of the line>   one per enumerated group
//   error: <text>                            the command could not be run (bad input)
//   end                                      closes the answer to every command line
// Numbers are decimal unless written 0x...; HRESULTs, qualities and access rights are
// hexadecimal; times are ISO 8601 UTC ("2024-01-02T03:04:05.000Z"); "vt=" is the
// decimal VARTYPE; values print as COpcText::Value shows them.
//
// Commands are added by source files under tools/opcclient/commands/, each registering
// its table with a static COpcCommandRegistration; no central list needs editing.
#pragma once

#include <string>
#include <vector>

class COpcSession;

using COpcArguments = std::vector<std::string>;

struct COpcCommand
{
    const char* name;    // the first word of the line, matched without case
    const char* syntax;  // for `help`
    void (*run)(COpcSession& session, const COpcArguments& arguments);
};

class COpcCommandTable
{
public:
    // Null when no command has the name.
    static const COpcCommand* Find(const std::string& name);
    static const std::vector<COpcCommand>& All();
    static void Add(const COpcCommand& command);
};

// A file's commands, registered before main runs.
struct COpcCommandRegistration
{
    template <size_t N>
    explicit COpcCommandRegistration(const COpcCommand (&commands)[N])
    {
        for (const COpcCommand& command : commands)
            COpcCommandTable::Add(command);
    }
};

// Thrown by argument parsing and lookups: printed as "error: <text>".
struct COpcUsageError
{
    std::string text;
};
