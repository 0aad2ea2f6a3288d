/*
 * Implements a CFile that forwards each operation to an inner file it owns. The inner file is
 * checked for NULL before the logger takes it over. Only the path setter stays with the logger
 * itself.
 */
#include "comhost/FileLogger.h"

#include "comhost/EventLogWriterFactory.h"
#include "platform/InvalidArgException.h"

IMPLEMENT_DYNAMIC(CFileLogger, CFile)

namespace
{
// Runs inside the member-initializer list, so a NULL inner raises before m_inner takes ownership
// or any other member is set.
CFile* CheckedInner(CFile* inner)
{
    EnsureArgument(inner != nullptr);
    return inner;
}
}

// Keeps the writer that is current at this moment as a plain pointer; a later
// SetCurrentEventLogWriter does not change it.
CFileLogger::CFileLogger(CFile* inner, DWORD value, LPCSTR text)
    : m_inner(CheckedInner(inner)), m_writer(GetCurrentEventLogWriter()), m_value(value), m_text(text)
{
}

CFileLogger::~CFileLogger()
{
    // Deletes the owned inner file first, then drops the writer pointer; the writer itself is not
    // deleted here.
    m_inner.reset();
    m_writer = nullptr;
}

void CFileLogger::SetFilePath(const char* newName)
{
    // Changes only the logger's own path; the inner file keeps whatever path it already had.
    CFile::SetFilePath(newName);
}

ULONGLONG CFileLogger::GetPosition() const
{
    return m_inner->GetPosition();
}

BOOL CFileLogger::Open(const char* fileName, UINT openFlags)
{
    return m_inner->Open(fileName, openFlags);
}

CFile* CFileLogger::Duplicate() const
{
    return m_inner->Duplicate();
}

ULONGLONG CFileLogger::Seek(LONGLONG offset, UINT from)
{
    return m_inner->Seek(offset, from);
}

void CFileLogger::SetLength(ULONGLONG newLength)
{
    m_inner->SetLength(newLength);
}

ULONGLONG CFileLogger::GetLength() const
{
    return m_inner->GetLength();
}

UINT CFileLogger::Read(void* buffer, UINT count)
{
    return m_inner->Read(buffer, count);
}

void CFileLogger::Write(const void* buffer, UINT count)
{
    m_inner->Write(buffer, count);
}

void CFileLogger::LockRange(ULONGLONG position, ULONGLONG count)
{
    m_inner->LockRange(position, count);
}

void CFileLogger::UnlockRange(ULONGLONG position, ULONGLONG count)
{
    m_inner->UnlockRange(position, count);
}

void CFileLogger::Abort() noexcept
{
    m_inner->Abort();
}

void CFileLogger::Flush()
{
    m_inner->Flush();
}

void CFileLogger::Close()
{
    m_inner->Close();
}
