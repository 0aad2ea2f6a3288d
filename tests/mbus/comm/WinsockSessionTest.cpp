/*
 * Checks that while a CWinsockSession lives it reports itself started and TCP sockets can be made.
 */
#include "mbus/comm/WinsockSession.h"

#include <gtest/gtest.h>

TEST(WinsockSession, SocketsCanBeMadeWhileItLives)
{
    CWinsockSession session;
    ASSERT_TRUE(session.IsStarted());
    const SOCKET made = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_NE(made, INVALID_SOCKET);
    closesocket(made);
}
