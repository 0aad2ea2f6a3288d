/*
 * Splits narrow paths into drive, folder, name and extension, replaces one part and joins them
 * again, and wraps the shell's in-place path functions for CString. SetPathExtension and
 * SetPathFileName both run SplitPath, replace one part, check its length and rebuild the path with
 * MakePath. Each part is checked against its own limit before the whole path is checked against
 * MAX_PATH. The shell wrappers share InPathBuffer, which lends the shell a buffer of at least
 * MAX_PATH characters and reads the text back up to the first NUL. The file queries use
 * GetFileAttributesA.
 */
#include "foundation/text/PathFunctions.h"

#include "platform/InvalidArgException.h"

#include <shlwapi.h>

#include <cstring>

namespace
{
// Buffer sizes of the parts, terminator included.
constexpr size_t DriveBufferSize = 3;
// With the terminator counted, a folder, name or extension holds at most 255 characters and a
// drive at most 2.
constexpr size_t PartBufferSize = 256;

struct PathParts
{
    CString drive;
    CString folder;
    CString name;
    CString extension;
};

bool IsSeparator(const char* character)
{
    return *character == '\\' || *character == '/';
}

void EnsureFits(const CString& part, size_t bufferSize)
{
    // The test is strictly less than, so the terminator still fits: a 256-character name fails
    // against 256.
    EnsureArgument(static_cast<size_t>(part.GetLength()) < bufferSize);
}

// Multibyte-aware: a trail byte is never taken for a separator or a dot.
PathParts SplitPath(const char* path)
{
    PathParts parts;
    const char* rest = path;
    // The path[0] test keeps the read of path[1] inside the text. A lead byte is never taken as a
    // drive letter. For "C:\dir\prog.exe" this gives "C:", and the rest is "\dir\prog.exe".
    if (path[0] != '\0' && !IsDBCSLeadByte(static_cast<BYTE>(path[0])) && path[1] == ':')
    {
        parts.drive = CString(path, 2);
        rest = path + 2;
    }
    const char* nameStart = rest;
    const char* lastDot = nullptr;
    // CharNextA steps over whole characters. A separator restarts the name and forgets any dot
    // seen in the folder, so "\a.b\prog" has no extension. The last dot wins, so "x.tar.gz" splits
    // as "x.tar" and ".gz".
    for (const char* p = rest; *p != '\0'; p = CharNextA(p))
    {
        if (IsSeparator(p))
        {
            nameStart = p + 1;
            lastDot = nullptr;
        }
        else if (*p == '.')
        {
            lastDot = p;
        }
    }
    const char* end = rest + std::strlen(rest);
    // Without a dot the extension is empty and the name runs to the end of the text; with a dot
    // the extension keeps it.
    const char* extensionStart = lastDot ? lastDot : end;
    parts.folder = CString(rest, static_cast<int>(nameStart - rest));
    parts.name = CString(nameStart, static_cast<int>(extensionStart - nameStart));
    parts.extension = CString(extensionStart, static_cast<int>(end - extensionStart));
    // Every part is checked here, so an over-long part raises before any rebuild.
    EnsureFits(parts.drive, DriveBufferSize);
    EnsureFits(parts.folder, PartBufferSize);
    EnsureFits(parts.name, PartBufferSize);
    EnsureFits(parts.extension, PartBufferSize);
    return parts;
}

// The last character of a text (its first byte), or NULL for the empty text.
const char* LastCharacter(const char* text)
{
    const char* last = nullptr;
    for (const char* p = text; *p != '\0'; p = CharNextA(p))
        last = p;
    return last;
}

CString MakePath(const PathParts& parts)
{
    CString path = parts.drive;
    path += parts.folder;
    const char* last = LastCharacter(parts.folder);
    // A backslash is added only after a non-empty folder whose last whole character is not a
    // separator. Testing from the start of that character means a trail byte is never read as one.
    if (last != nullptr && !IsSeparator(last))
        path += '\\';
    path += parts.name;
    // An extension "txt" becomes ".txt". Extensions that come from SplitPath already start with
    // '.'.
    if (!parts.extension.IsEmpty() && parts.extension[0] != '.')
        path += '.';
    path += parts.extension;
    // The whole path must fit in MAX_PATH with its terminator, even when every part fits its own
    // limit.
    EnsureFits(path, MAX_PATH);
    return path;
}

// Runs a shell function in place in the text's buffer (at least MAX_PATH characters)
// and takes the text up to the first NUL back.
template <class Operation>
auto InPathBuffer(CString& path, Operation operation)
{
    // ReleaseBuffer without a length scans to the first NUL, so the text ends where the shell
    // function put its terminator.
    char* buffer = path.GetBuffer(MAX_PATH);
    const auto result = operation(buffer);
    path.ReleaseBuffer();
    return result;
}
} // namespace

CString SetPathExtension(LPCSTR path, LPCSTR extension, bool always)
{
    EnsureArgument(path != nullptr && extension != nullptr);
    // An empty path returns the empty text at once and is never split.
    if (*path == '\0')
        return CString();
    PathParts parts = SplitPath(path);
    // When always is false, an existing extension is kept: "a.txt" with ".bak" stays "a.txt",
    // while "a" becomes "a.bak".
    if (always || parts.extension.IsEmpty())
    {
        parts.extension = extension;
        EnsureFits(parts.extension, PartBufferSize);
    }
    return MakePath(parts);
}

CString SetPathFileName(LPCSTR path, LPCSTR name)
{
    EnsureArgument(path != nullptr && name != nullptr);
    if (*path == '\0')
        return CString();
    PathParts parts = SplitPath(path);
    // The old extension is appended after the new name: "a.txt" with name "b.doc" gives
    // "b.doc.txt".
    parts.name = name;
    EnsureFits(parts.name, PartBufferSize);
    return MakePath(parts);
}

CString JoinPath(const CString& folder, const CString& name)
{
    const char* last = LastCharacter(folder);
    if (last == nullptr)
        return name;
    // Because ':' counts here, a drive-relative folder takes the name directly: "C:" and "x" give
    // "C:x".
    if (*last == '\\' || *last == ':')
        return folder + name;
    return folder + "\\" + name;
}

BOOL AppendPath(CString& path, LPCSTR more)
{
    // The shell empties the buffer on some failures: work on a copy.
    CString combined = path;
    // The caller's path is replaced only when the shell reports success.
    const BOOL appended = InPathBuffer(combined, [more](char* buffer) { return PathAppendA(buffer, more); });
    if (appended)
        path = combined;
    return appended;
}

CString CombinePath(LPCSTR folder, LPCSTR file)
{
    CString combined;
    InPathBuffer(combined, [folder, file](char* buffer) { return PathCombineA(buffer, folder, file); });
    return combined;
}

BOOL RemoveFileSpec(CString& path)
{
    return InPathBuffer(path, [](char* buffer) { return PathRemoveFileSpecA(buffer); });
}

void StripPath(CString& path)
{
    InPathBuffer(path, [](char* buffer) {
        // A result of 0 is returned because InPathBuffer stores and hands back the operation's
        // result, and a void result cannot be stored that way.
        PathStripPathA(buffer);
        return 0;
    });
}

bool IsFile(LPCSTR path)
{
    EnsureArgument(path != nullptr);
    const DWORD attributes = GetFileAttributesA(path);
    // A missing path or a failed query gives INVALID_FILE_ATTRIBUTES and counts as no file.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsDirectory(LPCSTR path)
{
    EnsureArgument(path != nullptr);
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool DeleteFileIfExists(LPCSTR path)
{
    // A missing path or a directory counts as nothing to delete, and the function returns true.
    if (!IsFile(path))
        return true;
    return DeleteFileA(path) != FALSE;
}
