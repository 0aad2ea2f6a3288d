// Commands of the session itself.
//   help                  one "command <syntax>" line per command
//   sleep <milliseconds>  waits (callbacks keep arriving meanwhile)
//   quit                  ends the session (as does the end of the input)
#include "tools/opcclient/OpcArguments.h"
#include "tools/opcclient/OpcSession.h"

#include <windows.h>

namespace
{
void Help(COpcSession& session, const COpcArguments&)
{
    for (const COpcCommand& command : COpcCommandTable::All())
        session.Line(std::string("command ") + command.syntax);
}

void SleepFor(COpcSession&, const COpcArguments& args)
{
    COpcArgumentParser::Require(args, 1, "sleep <milliseconds>");
    Sleep(COpcArgumentParser::Number(args[0]));
}

const COpcCommand Commands[] = {
    {"help", "help", Help},
    {"sleep", "sleep <milliseconds>", SleepFor},
};
const COpcCommandRegistration registration(Commands);
} // namespace
