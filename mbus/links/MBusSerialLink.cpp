/*
 * Each helper does one ReadFile or WriteFile on a COM handle and clears the port's error state on
 * failure; the serial link forwards to them and closes its handle when destroyed.
 */
#include "mbus/links/MBusSerialLink.h"

namespace
{
void ClearErrors(HANDLE port)
{
    DWORD errors = 0;
    // The DCB sets abort on error, so until the error is cleared every further read and write on
    // the port would fail.
    ClearCommError(port, &errors, nullptr);
}
} // namespace

int ReadSerialPort(HANDLE port, BYTE* buffer, int size)
{
    DWORD read = 0;
    if (!ReadFile(port, buffer, static_cast<DWORD>(size), &read, nullptr))
    {
        ClearErrors(port);
        return -1;
    }
    return static_cast<int>(read);
}

int WriteSerialPort(HANDLE port, const BYTE* bytes, int count)
{
    DWORD written = 0;
    if (!WriteFile(port, bytes, static_cast<DWORD>(count), &written, nullptr))
    {
        ClearErrors(port);
        return -1;
    }
    return static_cast<int>(written);
}

CMBusSerialLink::~CMBusSerialLink()
{
    if (m_port != INVALID_HANDLE_VALUE)
        CloseHandle(m_port);
}
