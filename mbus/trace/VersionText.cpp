/*
 * Produces the version line from the program file's version block, falling back to a fixed text at
 * each step that fails. The text after "Ver=" comes from BuildVersionText; the block's values are
 * not read.
 */
#include "mbus/trace/VersionText.h"

#include <windows.h>

#include <vector>

CString GetVersionText()
{
    // Room for any path, not only the first 127 characters of a long one.
    std::vector<char> path(32768);
    // A failed call returns 0 and so gives an empty path, which then ends at the first failure
    // text.
    const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    return GetVersionText(CString(path.data(), static_cast<int>(length)));
}

CString GetVersionText(const CString& programPath)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(programPath, &ignored);
    if (size == 0)
        return "No Version Information";
    std::vector<BYTE> block;
    try
    {
        // A failed allocation becomes a text, so no exception leaves this function.
        block.resize(size);
    }
    catch (const std::bad_alloc&)
    {
        return "No Version Information! (Buffer == NULL)!";
    }
    if (!GetFileVersionInfoA(programPath, 0, size, block.data()))
        return "No Version Information (STRLASTERROR)!";
    void* fixed = nullptr;
    UINT fixedLength = 0;
    // Only the presence and size of the root block are checked. BuildVersionText ends in a space,
    // so the result has two spaces before "Path=".
    if (VerQueryValueA(block.data(), "\\", &fixed, &fixedLength) && fixed != nullptr &&
        fixedLength == sizeof(VS_FIXEDFILEINFO))
        return CString("Ver=") + BuildVersionText + " Path=" + programPath;
    return "Ver=Could Not Retrieve Values, Path=" + programPath;
}
