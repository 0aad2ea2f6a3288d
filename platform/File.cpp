/*
 * Implements CFile on Win32 handle calls: open flags become CreateFileA access, share and creation
 * arguments, and each other operation checks that the handle is open, makes one system call and
 * raises CWin32Exception when it fails. m_hFile is INVALID_HANDLE_VALUE whenever no file is open,
 * and both Close and Abort leave it so, so the destructor's Abort never closes a handle twice.
 */
#include "platform/File.h"

#include "platform/InvalidArgException.h"
#include "platform/Win32Exception.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CFile, CObject)

namespace
{
DWORD AccessOf(UINT flags) noexcept
{
    // The low two bits hold the access mode; modeRead (0) and the unused value 3 both give read
    // access.
    switch (flags & 0x3)
    {
    case CFile::modeWrite:
        return GENERIC_WRITE;
    case CFile::modeReadWrite:
        return GENERIC_READ | GENERIC_WRITE;
    default:
        return GENERIC_READ;
    }
}

DWORD ShareOf(UINT flags) noexcept
{
    // Bits 0x70 hold the share mode; shareDenyNone and no share flag at all both allow full
    // sharing, e.g. flags modeRead alone give FILE_SHARE_READ | FILE_SHARE_WRITE.
    switch (flags & 0x70)
    {
    case CFile::shareExclusive:
        return 0;
    case CFile::shareDenyWrite:
        return FILE_SHARE_READ;
    case CFile::shareDenyRead:
        return FILE_SHARE_WRITE;
    default:
        return FILE_SHARE_READ | FILE_SHARE_WRITE;
    }
}

DWORD CreationOf(UINT flags) noexcept
{
    if ((flags & CFile::modeCreate) == 0)
        return OPEN_EXISTING;
    // e.g. modeCreate alone empties an existing file, modeCreate | modeNoTruncate keeps it, and
    // neither flag needs the file to exist.
    return (flags & CFile::modeNoTruncate) != 0 ? OPEN_ALWAYS : CREATE_ALWAYS;
}

LARGE_INTEGER ToLarge(LONGLONG value) noexcept
{
    LARGE_INTEGER large;
    large.QuadPart = value;
    return large;
}
} // namespace

CFile::CFile(const char* fileName, UINT openFlags)
{
    if (!Open(fileName, openFlags))
        ThrowLastWin32Exception();
}

CFile::CFile(HANDLE file) : m_hFile(file)
{
}

CFile::~CFile()
{
    Abort();
}

CString CFile::GetFileName() const
{
    // The rightmost of the three separators wins; e.g. "C:\dir/a.txt" ends the directory at "/"
    // and gives "a.txt".
    const int last = std::max({m_filePath.ReverseFind('\\'), m_filePath.ReverseFind('/'), m_filePath.ReverseFind(':')});
    return m_filePath.Mid(last + 1);
}

ULONGLONG CFile::GetPosition() const
{
    EnsureOpen();
    LARGE_INTEGER position;
    // Moving by zero from the current position reports it without moving.
    if (!SetFilePointerEx(m_hFile, ToLarge(0), &position, FILE_CURRENT))
        ThrowLastWin32Exception();
    return static_cast<ULONGLONG>(position.QuadPart);
}

void CFile::SetFilePath(const char* newName)
{
    m_filePath = newName;
}

BOOL CFile::Open(const char* fileName, UINT openFlags)
{
    // An already open object raises rather than losing the handle it holds.
    EnsureArgument(fileName != nullptr && !IsOpen());
    SECURITY_ATTRIBUTES security = {sizeof security, nullptr, (openFlags & modeNoInherit) == 0};
    const HANDLE file = CreateFileA(fileName, AccessOf(openFlags), ShareOf(openFlags), &security,
                                    CreationOf(openFlags), FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    m_hFile = file;
    // Handle and path change only on success; on failure the object stays closed and GetLastError
    // keeps the reason.
    m_filePath = fileName;
    return TRUE;
}

CFile* CFile::Duplicate() const
{
    EnsureOpen();
    const HANDLE process = GetCurrentProcess();
    HANDLE duplicate = nullptr;
    if (!DuplicateHandle(process, m_hFile, process, &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS))
        ThrowLastWin32Exception();
    // The nothrow form lets a failed allocation close the duplicate handle before raising, so the
    // handle never leaks.
    CFile* file = new (std::nothrow) CFile(duplicate);
    if (file == nullptr)
    {
        CloseHandle(duplicate);
        ThrowMemoryException();
    }
    file->m_filePath = m_filePath;
    return file;
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from)
{
    EnsureOpen();
    EnsureArgument(from == begin || from == current || from == end);
    LARGE_INTEGER position;
    if (!SetFilePointerEx(m_hFile, ToLarge(offset), &position, from))
        ThrowLastWin32Exception();
    return static_cast<ULONGLONG>(position.QuadPart);
}

void CFile::SetLength(ULONGLONG newLength)
{
    // The file is cut or extended at newLength, then the old position returns, clamped to the new
    // length; e.g. position 100, new length 40 gives position 40.
    const ULONGLONG position = GetPosition();
    Seek(static_cast<LONGLONG>(newLength), begin);
    if (!SetEndOfFile(m_hFile))
        ThrowLastWin32Exception();
    Seek(static_cast<LONGLONG>(position < newLength ? position : newLength), begin);
}

ULONGLONG CFile::GetLength() const
{
    EnsureOpen();
    LARGE_INTEGER size;
    if (!GetFileSizeEx(m_hFile, &size))
        ThrowLastWin32Exception();
    return static_cast<ULONGLONG>(size.QuadPart);
}

UINT CFile::Read(void* buffer, UINT count)
{
    EnsureOpen();
    if (count == 0)
        return 0;
    EnsureArgument(buffer != nullptr);
    DWORD read = 0;
    if (!ReadFile(m_hFile, buffer, count, &read, nullptr))
        ThrowLastWin32Exception();
    return read;
}

void CFile::Write(const void* buffer, UINT count)
{
    EnsureOpen();
    if (count == 0)
        return;
    EnsureArgument(buffer != nullptr);
    DWORD written = 0;
    if (!WriteFile(m_hFile, buffer, count, &written, nullptr))
        ThrowLastWin32Exception();
    // A successful WriteFile that wrote fewer bytes still counts as a failure, so Write either
    // writes everything or raises.
    if (written != count)
        ThrowWin32Exception(ERROR_DISK_FULL);
}

void CFile::LockRange(ULONGLONG position, ULONGLONG count)
{
    EnsureOpen();
    if (!LockFile(m_hFile, static_cast<DWORD>(position), static_cast<DWORD>(position >> 32),
                  static_cast<DWORD>(count), static_cast<DWORD>(count >> 32)))
        ThrowLastWin32Exception();
}

void CFile::UnlockRange(ULONGLONG position, ULONGLONG count)
{
    EnsureOpen();
    if (!UnlockFile(m_hFile, static_cast<DWORD>(position), static_cast<DWORD>(position >> 32),
                    static_cast<DWORD>(count), static_cast<DWORD>(count >> 32)))
        ThrowLastWin32Exception();
}

void CFile::Abort() noexcept
{
    if (IsOpen())
        CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
}

void CFile::Flush()
{
    EnsureOpen();
    if (!FlushFileBuffers(m_hFile))
        ThrowLastWin32Exception();
}

void CFile::Close()
{
    EnsureOpen();
    const HANDLE file = m_hFile;
    // The handle is marked closed before the call, so a failed close that raises is not retried by
    // the destructor.
    m_hFile = INVALID_HANDLE_VALUE;
    if (!CloseHandle(file))
        ThrowLastWin32Exception();
}

void CFile::EnsureOpen() const
{
    EnsureArgument(IsOpen());
}
