#include <gtest/gtest.h>

#include <string>

#include "platform/sockets.h"

namespace {

// A connection made by name reaches a listener on the address family the name resolves to, and
// bytes flow both ways.
TEST(SocketsTest, ConnectsByNameOverIpv4AndIpv6) {
  const struct {
    const char *listenOn, *connectTo;
  } rows[] = {{"127.0.0.1", "127.0.0.1"}, {"127.0.0.1", "localhost"}, {"::1", "::1"}, {"::1", "ip6-localhost"}};
  for (const auto &row : rows) {
    SCOPED_TRACE(std::string(row.listenOn) + " <- " + row.connectTo);
    uint16_t port = 0;
    const int listener = platform::tcpListen(row.listenOn, 0, &port);
    if (listener < 0 && std::string(row.listenOn) == "::1") {
      GTEST_LOG_(INFO) << "no IPv6 loopback on this host";
      continue;
    }
    ASSERT_GE(listener, 0);
    ASSERT_NE(port, 0);
    const int client = platform::tcpConnect(row.connectTo, port, 5);
    if (client < 0 && std::string(row.connectTo) == "ip6-localhost") {
      GTEST_LOG_(INFO) << "ip6-localhost does not resolve to ::1 here";
      platform::socketClose(listener);
      continue;
    }
    ASSERT_GE(client, 0);
    const int server = platform::tcpAccept(listener, 5);
    ASSERT_GE(server, 0);

    const uint8_t hello[] = {'h', 'i', 0, 0xFF};
    EXPECT_EQ(platform::socketSend(client, hello, sizeof hello), 4);
    uint8_t buf[8] = {};
    EXPECT_EQ(platform::socketRecv(server, buf, sizeof buf), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 4), std::string("hi\0\xFF", 4));

    // Non-blocking: nothing to read is "would block", not an error or a close.
    ASSERT_TRUE(platform::socketSetNonBlocking(client, true));
    EXPECT_EQ(platform::socketRecv(client, buf, sizeof buf), -2);
    platform::socketClose(server);
    ASSERT_TRUE(platform::socketSetNonBlocking(client, false));
    EXPECT_EQ(platform::socketRecv(client, buf, sizeof buf), 0) << "the peer closed";
    platform::socketClose(client);
    platform::socketClose(listener);
  }
}

TEST(SocketsTest, FailuresGiveMinusOne) {
  uint16_t port = 0;
  const int listener = platform::tcpListen("127.0.0.1", 0, &port);
  ASSERT_GE(listener, 0);
  platform::socketClose(listener);  // nothing listens on port now
  EXPECT_EQ(platform::tcpConnect("127.0.0.1", port, 2), -1);
  EXPECT_EQ(platform::tcpConnect("no-such-host.invalid", 80, 2), -1);
  EXPECT_EQ(platform::tcpConnect("", 80, 2), -1);
  EXPECT_EQ(platform::tcpConnect("127.0.0.1", 0, 2), -1);
  uint8_t b = 0;
  EXPECT_EQ(platform::socketSend(-1, &b, 1), -1);
  EXPECT_EQ(platform::socketRecv(-1, &b, 1), -1);
  platform::socketClose(-1);
  // An accept with nothing coming gives up after its time-out.
  const int quiet = platform::tcpListen("127.0.0.1", 0, &port);
  ASSERT_GE(quiet, 0);
  EXPECT_EQ(platform::tcpAccept(quiet, 1), -1);
  platform::socketClose(quiet);
}

}  // namespace
