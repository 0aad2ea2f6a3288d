// An open COM-port link: owns its handle. Reads return what has arrived (the port's
// read time-outs make them return at once); writes end within the write time-out.
#pragma once

#include "mbus/links/MBusLinkIo.h"

#include <windows.h>

// One ReadFile: the count read, 0 when nothing has arrived, -1 on failure (the port's
// errors are cleared).
int ReadSerialPort(HANDLE port, BYTE* buffer, int size);
// One WriteFile: the count written, -1 on failure (the port's errors are cleared).
int WriteSerialPort(HANDLE port, const BYTE* bytes, int count);

class CMBusSerialLink : public CMBusLinkIo
{
public:
    explicit CMBusSerialLink(HANDLE port) : m_port(port) {}
    ~CMBusSerialLink() override;
    CMBusSerialLink(const CMBusSerialLink&) = delete;
    CMBusSerialLink& operator=(const CMBusSerialLink&) = delete;

    int Read(BYTE* buffer, int size) override { return ReadSerialPort(m_port, buffer, size); }
    int Write(const BYTE* bytes, int count) override { return WriteSerialPort(m_port, bytes, count); }
    // The open port, for reading back its settings.
    HANDLE GetHandle() const { return m_port; }

private:
    HANDLE m_port;
};
