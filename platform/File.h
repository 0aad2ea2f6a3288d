// The class library's binary file on a Win32 file handle, which it owns: the
// destructor closes an open file. Open reports failure through its result (the
// reason stays in GetLastError); every other failed system call raises
// CWin32Exception, and an operation on a closed file raises CInvalidArgException.
// The operations are virtual so that a decorator can forward them to an inner file.
#pragma once

#include "platform/Object.h"
#include "platform/String.h"

#include <windows.h>

class CFile : public virtual CObject
{
    DECLARE_DYNAMIC(CFile)

public:
    // Open flags: one access mode, one share mode, and the creation options.
    enum OpenFlags : UINT
    {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,    // create, or truncate an existing file...
        modeNoTruncate = 0x2000, // ...unless this keeps it as it is
        typeBinary = 0x8000,    // the only kind there is; accepted for clarity
    };

    enum SeekPosition : UINT
    {
        begin = FILE_BEGIN,
        current = FILE_CURRENT,
        end = FILE_END,
    };

    CFile() = default;
    // Opens the file and raises CWin32Exception when that fails.
    CFile(const char* fileName, UINT openFlags);
    // Takes over an open handle.
    explicit CFile(HANDLE file);
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    ~CFile() override;

    HANDLE GetHandle() const noexcept { return m_hFile; }
    bool IsOpen() const noexcept { return m_hFile != INVALID_HANDLE_VALUE; }
    CString GetFilePath() const { return m_filePath; }
    // The part of the path after the last "\", "/" or ":".
    CString GetFileName() const;

    // Virtual operations, in slot order.
    virtual ULONGLONG GetPosition() const;
    virtual void SetFilePath(const char* newName);
    virtual BOOL Open(const char* fileName, UINT openFlags);
    // A new file object on a duplicate of the handle; the caller deletes it.
    virtual CFile* Duplicate() const;
    virtual ULONGLONG Seek(LONGLONG offset, UINT from);
    virtual void SetLength(ULONGLONG newLength);
    virtual ULONGLONG GetLength() const;
    // Returns the number of bytes read: fewer than asked at the end of the file.
    virtual UINT Read(void* buffer, UINT count);
    // Writes all bytes or raises.
    virtual void Write(const void* buffer, UINT count);
    virtual void LockRange(ULONGLONG position, ULONGLONG count);
    virtual void UnlockRange(ULONGLONG position, ULONGLONG count);
    // Closes without raising, whatever state the file is in.
    virtual void Abort() noexcept;
    virtual void Flush();
    virtual void Close();

    ULONGLONG SeekToEnd() { return Seek(0, end); }
    void SeekToBegin() { Seek(0, begin); }

protected:
    HANDLE m_hFile = INVALID_HANDLE_VALUE;

private:
    void EnsureOpen() const;

    CString m_filePath;
};
