// The owner of a loopback connection's other end and of a listening port, as the kernel's socket
// tables tell them, and the overall network deadline of a thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "child_process.h"
#include "platform/loopback.h"
#include "platform/network_deadline.h"
#include "platform/sockets.h"

namespace {

using namespace std::chrono_literals;

// The test holds both ends of one connection itself, so the owner reported for either descriptor
// must be its own user. The second half repeats the lookup with a peer that runs as someone else.
TEST(LoopbackTest, TellsTheUserAtTheOtherEnd) {
  const struct {
    const char *address, *shown;
  } rows[] = {{"127.0.0.1", "127.0.0.1:"}, {"::1", "[::1]:"}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.address);
    // Port 0 lets the system pick a free port, and the number it picked comes back through the
    // pointer.
    uint16_t port = 0;
    const int listener = platform::tcpListen(row.address, 0, &port);
    if (listener < 0 && std::string(row.address) == "::1") continue;  // no IPv6 loopback here
    ASSERT_GE(listener, 0);
    // One thread can connect first and accept afterwards, because the kernel completes the
    // handshake into the listener's queue.
    const int client = platform::tcpConnect(row.address, port, 5);
    ASSERT_GE(client, 0);
    platform::SocketAddress peer;
    const int server = platform::tcpAcceptFrom(listener, 5000, peer);
    ASSERT_GE(server, 0);
    // A match at position 0 makes this a prefix test; the client's port after the colon differs
    // from run to run.
    EXPECT_EQ(platform::socketAddressText(peer).rfind(row.shown, 0), 0u) << platform::socketAddressText(peer);
    EXPECT_EQ(platform::loopbackPeerUser(server), platform::processUser());
    // Either end may ask.
    EXPECT_EQ(platform::loopbackPeerUser(client), platform::processUser());
    platform::socketClose(client);
    platform::socketClose(server);
    platform::socketClose(listener);
  }
  EXPECT_EQ(platform::loopbackPeerUser(-1), std::nullopt);

  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  uint16_t port = 0;
  const int listener = platform::tcpListen("127.0.0.1", 0, &port);
  ASSERT_GE(listener, 0);
  omk::test::ChildProcess nobody;
  // The child sleeps after connecting so that its socket still exists, owned by user 65534, when
  // the lookup runs.
  ASSERT_TRUE(nobody.start({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-c",
                            "import socket, sys, time\n"
                            "s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))\n"
                            "time.sleep(30)\n",
                            std::to_string(port)},
                           testing::TempDir() + "/loopback-nobody-" + std::to_string(::getpid())));
  platform::SocketAddress peer;
  // The wait is longer than the 5000 above since an interpreter has to start before it can
  // connect.
  const int server = platform::tcpAcceptFrom(listener, 20000, peer);
  ASSERT_GE(server, 0) << nobody.output();
  EXPECT_EQ(platform::loopbackPeerUser(server), 65534u);
  platform::socketClose(server);
  platform::socketClose(listener);
}

TEST(LoopbackTest, TellsWhoListensOnAPort) {
  uint16_t port = 0;
  const int listener = platform::tcpListen("127.0.0.1", 0, &port);
  ASSERT_GE(listener, 0);
  EXPECT_EQ(platform::loopbackListenerUser(port), platform::processUser());
  platform::socketClose(listener);
  EXPECT_EQ(platform::loopbackListenerUser(port), std::nullopt);
}

TEST(NetworkDeadlineTest, BoundsEveryWaitOfTheThreadAndNestsToTheEarlier) {
  EXPECT_EQ(platform::networkDeadline(), std::nullopt);
  {
    platform::NetworkDeadline outer(1h);
    const auto outerEnd = platform::networkDeadline();
    ASSERT_TRUE(outerEnd);
    {
      platform::NetworkDeadline inner(1s);
      EXPECT_LT(platform::networkDeadline(), outerEnd);
      // Asking for 2h while 1s is in force must not extend it: a deadline of 2h would lie past the
      // outer end at 1h and fail the next check.
      platform::NetworkDeadline longer(2h);
      EXPECT_LT(platform::networkDeadline(), outerEnd);
    }
    // Leaving the block brings back the very same time point, not a fresh hour counted from now.
    EXPECT_EQ(platform::networkDeadline(), outerEnd);
  }
  EXPECT_EQ(platform::networkDeadline(), std::nullopt);

  // A peer that never sends: a receive with no time-out of its own ends at the deadline.
  uint16_t port = 0;
  const int listener = platform::tcpListen("127.0.0.1", 0, &port);
  ASSERT_GE(listener, 0);
  // The connection is never accepted and nothing writes to it, so the receive below has no data to
  // return.
  const int client = platform::tcpConnect("127.0.0.1", port, 0);
  ASSERT_GE(client, 0);
  {
    platform::NetworkDeadline bound(300ms);
    uint8_t byte = 0;
    EXPECT_EQ(platform::socketRecv(client, &byte, 1), -2);
  }
  platform::socketClose(client);
  platform::socketClose(listener);
}

}  // namespace
