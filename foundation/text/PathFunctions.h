// Narrow path and file-name functions. Paths split as drive, folder, file name and
// extension ("C:", "\dir\", "prog", ".exe"); a part that does not fit the system's
// limits (drive 2, folder, name and extension 255 characters each, a whole path
// MAX_PATH - 1) raises CInvalidArgException, as does a NULL argument.
#pragma once

#include "platform/String.h"

#include <windows.h>

// The path with the given extension when always is set or the path has none; a dot is
// added when the extension lacks one. An empty path gives the empty text.
CString SetPathExtension(LPCSTR path, LPCSTR extension, bool always);
// The path with its file name replaced; the old extension stays, also when name has one.
CString SetPathFileName(LPCSTR path, LPCSTR name);
// folder\name; no separator after an empty folder or one ending in '\' or ':'.
CString JoinPath(const CString& folder, const CString& name);

// The shell's path functions on a CString, in a buffer of at least MAX_PATH characters.
// AppendPath: path\more; false (the path unchanged) when the result does not fit.
BOOL AppendPath(CString& path, LPCSTR more);
// The shell's combination of folder and file ("" when it does not fit).
CString CombinePath(LPCSTR folder, LPCSTR file);
// Removes the last element; TRUE when something was removed.
BOOL RemoveFileSpec(CString& path);
// Leaves only the file name (the part after the last "\" or ":").
void StripPath(CString& path);

bool IsFile(LPCSTR path);
bool IsDirectory(LPCSTR path);
// true when there is no such file (any more).
bool DeleteFileIfExists(LPCSTR path);
