// The version line traced when communication starts: "Ver=" with the build's version
// text and the program's path, or a text saying why the version block could not be read.
#pragma once

#include "platform/String.h"

inline constexpr char BuildVersionText[] = "2.6.1.1 ";

// Of the running program.
CString GetVersionText();
// Of the given program file.
CString GetVersionText(const CString& programPath);
