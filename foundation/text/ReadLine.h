// Reads one line of a file: CR, LF, CR LF and LF CR each end a line; the line end is
// not stored. An empty line and the end of the file both give an empty text: callers
// tell them apart by the file position.
#pragma once

#include "platform/File.h"
#include "platform/String.h"

void ReadLine(CFile& file, CString& line);
