// One reference on Winsock (version 2.2): started by the constructor, cleaned up by the
// destructor when the start succeeded.
#pragma once

#include <winsock2.h>

class CWinsockSession
{
public:
    CWinsockSession();
    ~CWinsockSession();

    CWinsockSession(const CWinsockSession&) = delete;
    CWinsockSession& operator=(const CWinsockSession&) = delete;

    bool IsStarted() const { return m_started; }

private:
    WSADATA m_data{};
    bool m_started = false;
};
