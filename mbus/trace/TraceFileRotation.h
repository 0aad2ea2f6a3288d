// Rotation of the trace log into numbered copies: the log becomes copy 000, then every
// copy moves up by one (001 the newest); copy N, the last one kept, is deleted instead.
// Copies above N, left by a larger setting, move up and are never deleted; with a
// negative N nothing is deleted. Failed renames and deletes are ignored.
#pragma once

#include "platform/String.h"

#include <vector>

// The path with its extension (from the file name's last ".") replaced by "." and the
// number, at least three digits.
CString MakeTraceFileCopyPath(const CString& path, int number);
// Renames path to its copy of the given number.
void RenumberTraceFile(const CString& path, int number);
// Numbers of the existing copies: files path.* whose extension, without its dots, is
// digits only (an empty one counts as 0).
std::vector<int> ListTraceFileNumbers(const CString& path);
void RotateTraceFiles(const CString& path, int keep);
