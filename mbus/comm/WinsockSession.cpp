/*
 * Pairs WSAStartup with WSACleanup, calling cleanup only when startup answered 0.
 */
#include "mbus/comm/WinsockSession.h"

CWinsockSession::CWinsockSession() : m_started(WSAStartup(MAKEWORD(2, 2), &m_data) == 0)
{
}

CWinsockSession::~CWinsockSession()
{
    if (m_started)
        WSACleanup();
}
