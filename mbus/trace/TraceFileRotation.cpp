/*
 * Rotates the trace log into numbered copies beside it. RotateTraceFiles drives the steps: it
 * renames the log to copy 0, finds the existing copies by scanning the folder for names with a
 * numeric extension, then renames each one up by one or deletes it.
 */
#include "mbus/trace/TraceFileRotation.h"

#include <windows.h>

#include <algorithm>
#include <functional>

namespace
{
// Index of the extension's "." in the file name; the path's length when there is none.
int ExtensionStart(const CString& path)
{
    const int dot = path.ReverseFind('.');
    const int separator = std::max(path.ReverseFind('\\'), path.ReverseFind('/'));
    // A dot before the last separator belongs to a folder name, so for "C:\a.b\log" the whole
    // path's length is returned.
    return dot > separator ? dot : path.GetLength();
}

class CFindHandle
{
public:
    explicit CFindHandle(HANDLE handle) : m_handle(handle) {}
    ~CFindHandle()
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            FindClose(m_handle);
    }
    CFindHandle(const CFindHandle&) = delete;
    CFindHandle& operator=(const CFindHandle&) = delete;
    HANDLE Get() const { return m_handle; }

private:
    HANDLE m_handle;
};

// The number of a copy's extension, or -1 when it is not one.
int CopyNumber(const CString& fileName)
{
    const int dot = fileName.ReverseFind('.');
    CString digits = dot < 0 ? CString() : fileName.Mid(dot + 1);
    digits.Remove('.');
    // An extension with any non-digit gives -1; an empty one passes this check and becomes 0.
    if (digits.SpanIncluding("0123456789").GetLength() != digits.GetLength())
        return -1;
    long long value = 0;
    // The loop stops once the value exceeds INT_MAX, so a very long digit string gives -1 instead
    // of overflowing.
    for (int i = 0; i < digits.GetLength() && value <= INT_MAX; ++i)
        value = value * 10 + (digits[i] - '0');
    return value > INT_MAX ? -1 : static_cast<int>(value);
}
} // namespace

CString MakeTraceFileCopyPath(const CString& path, int number)
{
    CString copy = path.Left(ExtensionStart(path));
    copy.AppendFormat(".%03d", number);
    return copy;
}

void RenumberTraceFile(const CString& path, int number)
{
    MoveFileA(path, MakeTraceFileCopyPath(path, number));
}

std::vector<int> ListTraceFileNumbers(const CString& path)
{
    std::vector<int> numbers;
    const CString pattern = path.Left(ExtensionStart(path)) + ".*";
    WIN32_FIND_DATAA found;
    CFindHandle find(FindFirstFileA(pattern, &found));
    if (find.Get() == INVALID_HANDLE_VALUE)
        return numbers;
    do
    {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            continue;
        const int number = CopyNumber(found.cFileName);
        if (number >= 0)
            numbers.push_back(number);
    } while (FindNextFileA(find.Get(), &found));
    return numbers;
}

void RotateTraceFiles(const CString& path, int keep)
{
    RenumberTraceFile(path, 0);
    std::vector<int> numbers = ListTraceFileNumbers(path);
    // The copies are handled highest first, so copy n+1 has already moved away before copy n is
    // renamed onto it.
    std::sort(numbers.begin(), numbers.end(), std::greater<int>());
    for (int number : numbers)
    {
        const CString copy = MakeTraceFileCopyPath(path, number);
        // With keep 1 and an existing 001, copy 001 is deleted and then 000 (the old log) becomes
        // 001; a copy numbered INT_MAX is not renamed, since its number plus one would overflow.
        if (keep > 0 && number == keep)
            DeleteFileA(copy);
        else if (number < INT_MAX)
            RenumberTraceFile(copy, number + 1);
    }
}
