// The command line of the server program: which registration command, if any, it asks
// for. A switch is "-" or "/" followed by a keyword, matched case-insensitively, that
// ends with the line, a blank or a tab; the first switch that matches wins.
#pragma once

#include <windows.h>

enum class ModuleCommand
{
    Run,          // no recognised switch: the server runs
    UnregServer,
    RegServer,
    Service
};

// The text after the program path: a quoted path ends with its closing quote, a plain
// one at the first blank or tab (as the C run time splits argv[0]). Never NULL for a non-NULL line.
LPCSTR SkipProgramPath(LPCSTR commandLine);

// The first recognised switch after the program path, so that a "-" or "/" in a folder
// name never triggers a command. NULL gives Run.
ModuleCommand FindModuleCommand(LPCSTR commandLine);
