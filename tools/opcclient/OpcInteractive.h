// The interactive loop: reads command lines from stdin until "quit" or the end of the
// input, runs each through the command table and closes each answer with "end" (the
// format is described in InteractiveCommand.h). The session's groups are released
// before it returns.
#pragma once

#include "tools/opcclient/InteractiveCommand.h"
#include "tools/opcclient/OpcConnection.h"

class COpcInteractive
{
public:
    static int Run(COpcConnection& connection);
    // One command given on the command line, answered like an interactive line.
    static int RunCommand(COpcConnection& connection, const COpcArguments& words);
};
