/*
 * Tests FindModuleCommand and SkipProgramPath on sample command lines: the program path, plain or
 * quoted, is passed over, and then the first known switch decides the command.
 */
#include "comhost/CommandLine.h"

#include <gtest/gtest.h>

namespace
{
struct CommandLineCase
{
    const char* line;
    ModuleCommand expected;
};

// A switch starts with '-' or '/', matches regardless of case and must end at white space or the
// line end. Unknown switches are skipped, a bare word never counts, and the first known switch
// wins.
const CommandLineCase commandLineCases[] = {
    {"MBus.exe", ModuleCommand::Run},
    {"MBus.exe /RegServer", ModuleCommand::RegServer},
    {"MBus.exe -regserver", ModuleCommand::RegServer},
    {"MBus.exe /REGSERVER", ModuleCommand::RegServer},
    {"MBus.exe -RegServer more text", ModuleCommand::RegServer},
    {"MBus.exe -RegServer\tmore", ModuleCommand::RegServer},
    {"MBus.exe -RegServerX", ModuleCommand::Run},
    {"MBus.exe -Services", ModuleCommand::Run},
    {"MBus.exe -Service", ModuleCommand::Service},
    {"MBus.exe /service", ModuleCommand::Service},
    {"MBus.exe -UnregServer", ModuleCommand::UnregServer},
    {"MBus.exe /unregserver -RegServer", ModuleCommand::UnregServer}, // the first switch wins
    {"MBus.exe -RegServer -UnregServer", ModuleCommand::RegServer},
    {"MBus.exe -Embedding", ModuleCommand::Run},
    {"MBus.exe -Embedding -RegServer", ModuleCommand::RegServer}, // unknown switches are passed over
    {"MBus.exe unknown words", ModuleCommand::Run},
    {"MBus.exe RegServer", ModuleCommand::Run},                   // no "-" or "/"
    {"MBus.exe - RegServer", ModuleCommand::Run},
    {"MBus.exe --RegServer", ModuleCommand::RegServer},           // the second "-" starts a switch
    {"MBus.exe -", ModuleCommand::Run},
    {"", ModuleCommand::Run},
    // A switch-like folder name in the program path never triggers a command.
    {"C:\\x\\-RegServer\\MBus.exe", ModuleCommand::Run},
    {"\"C:\\my dir\\-Service\\MBus.exe\"", ModuleCommand::Run},
    {"\"C:\\my dir\\/UnregServer x\\MBus.exe\" -Embedding", ModuleCommand::Run},
    {"\"C:\\my dir\\MBus.exe\" /RegServer", ModuleCommand::RegServer},
    {"\"C:\\my-dir\\MBus.exe\"/RegServer", ModuleCommand::RegServer}, // the path ends at its quote
    {"C:\\a-b\\MBus.exe -Service", ModuleCommand::Service},
};
} // namespace

// Each case is traced by its line, so a failure names the input.
TEST(CommandLine, FindsTheFirstKeywordAfterTheProgramPath)
{
    for (const CommandLineCase& c : commandLineCases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(FindModuleCommand(c.line), c.expected);
    }
    // A null line gives Run, as an empty one does.
    EXPECT_EQ(FindModuleCommand(nullptr), ModuleCommand::Run);
}

TEST(CommandLine, SkipsTheProgramPath)
{
    // The rest begins right after the path and keeps its leading space; white space before the
    // path is skipped too.
    const struct
    {
        const char* line;
        const char* rest;
    } cases[] = {
        {"MBus.exe -x", " -x"},
        {"  MBus.exe", ""},
        {"\"C:\\a b\\MBus.exe\" -x", " -x"},
        {"\"C:\\a b\\MBus.exe", ""}, // unterminated quote: the whole line is the path
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_STREQ(SkipProgramPath(c.line), c.rest);
    }
}
