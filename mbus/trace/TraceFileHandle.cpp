/*
 * Wraps one C run-time file handle for the trace log: it is opened once by a wide path, then its
 * length is read and texts are appended until Close sets it back to Closed.
 */
#include "mbus/trace/TraceFileHandle.h"

#include "foundation/text/WideText.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cstring>

bool CTraceFileHandle::Open(LPCSTR path)
{
    // A second Open keeps the existing handle and ignores the new path.
    if (IsOpen())
        return true;
    if (path == nullptr || *path == '\0')
        return false;
    int handle = Closed;
    if (_wsopen_s(&handle, AnsiToWide(path).c_str(), _O_RDWR | _O_APPEND | _O_CREAT | _O_TEXT, _SH_DENYNO,
                  _S_IREAD | _S_IWRITE) != 0)
        return false;
    m_handle = handle;
    return true;
}

void CTraceFileHandle::Close()
{
    if (IsOpen())
        _close(m_handle);
    m_handle = Closed;
}

long long CTraceFileHandle::GetLength() const
{
    return IsOpen() ? _filelengthi64(m_handle) : -1;
}

void CTraceFileHandle::WriteText(LPCSTR text) const
{
    if (IsOpen() && text != nullptr)
        _write(m_handle, text, static_cast<unsigned>(std::strlen(text)));
}
