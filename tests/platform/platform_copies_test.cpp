// Every shared library and program of a process links the one platform library, so what the layer
// keeps for the process or for a thread reads the same wherever it is asked: the test program sets
// it and a library loaded beside it reads it back, or the other way round. A library holding a copy
// of the layer of its own would see none of it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "machine_profile.h"
#include "platform/network_deadline.h"
#include "platform/profile.h"
#include "platform/sockets.h"

extern "C" {
int omk_copy_connect(const char *host, uint16_t port);
int omk_copy_last_socket_failure();
long long omk_copy_deadline();
bool omk_copy_profile(char *out, std::size_t size);
}

namespace {

using platform::SocketFailure;

// A port that nothing listens on: one the system handed out and that was closed again.
uint16_t closedPort() {
  uint16_t port = 0;
  const int listener = platform::tcpListen("127.0.0.1", 0, &port);
  EXPECT_GE(listener, 0);
  platform::socketClose(listener);
  return port;
}

TEST(PlatformCopies, SocketFailureOfOneCopyIsTheOthers) {
  const uint16_t refused = closedPort();
  uint16_t open = 0;
  const int listener = platform::tcpListen("127.0.0.1", 0, &open);
  ASSERT_GE(listener, 0);

  // The library connects; the program reads why it failed, then that a later call succeeded.
  EXPECT_LT(omk_copy_connect("127.0.0.1", refused), 0);
  EXPECT_EQ(platform::lastSocketFailure(), SocketFailure::kRefused);
  EXPECT_GE(omk_copy_connect("127.0.0.1", open), 0);
  EXPECT_EQ(platform::lastSocketFailure(), SocketFailure::kNone);
  EXPECT_LT(omk_copy_connect("no-such-host.invalid", open), 0);
  EXPECT_EQ(platform::lastSocketFailure(), SocketFailure::kNoSuchHost);

  // And the other way round.
  EXPECT_LT(platform::tcpConnect("127.0.0.1", refused, 5), 0);
  EXPECT_EQ(static_cast<SocketFailure>(omk_copy_last_socket_failure()), SocketFailure::kRefused);
  platform::socketClose(listener);
}

TEST(PlatformCopies, DeadlineOfOneCopyBindsTheOthers) {
  EXPECT_EQ(omk_copy_deadline(), -1);
  {
    const platform::NetworkDeadline outer(std::chrono::seconds(30));
    const auto set = platform::networkDeadline();
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(omk_copy_deadline(), set->time_since_epoch().count());
    {
      const platform::NetworkDeadline inner(std::chrono::seconds(5));
      EXPECT_LT(omk_copy_deadline(), set->time_since_epoch().count());
    }
    EXPECT_EQ(omk_copy_deadline(), set->time_since_epoch().count());
  }
  EXPECT_EQ(omk_copy_deadline(), -1);
}

TEST(PlatformCopies, ProfileReloadsAndItsMakingReachEveryCopy) {
  char folder[4096];
  {
    omk::test::MachineProfile first;
    omk_copy_profile(folder, sizeof folder);
    EXPECT_EQ(std::string(folder), platform::profileFolder());
  }
  omk::test::MachineProfile second;
  // The first profile was the library's last; a reload asked by the program reaches it too, and the
  // library's load, which makes the fresh folder, is the program's.
  const std::string fresh = second.home() + "/fresh";
  ASSERT_EQ(::setenv("OMMICA_HOME", fresh.c_str(), 1), 0);
  platform::reloadProfile();
  EXPECT_TRUE(omk_copy_profile(folder, sizeof folder)) << "the library's load makes the profile";
  EXPECT_EQ(std::string(folder), fresh);
  EXPECT_TRUE(platform::profileMade()) << "the process made it, whichever library loaded it";
  EXPECT_EQ(platform::profileFolder(), fresh);
  // Loaded again, the folder is there already: made by no one in this process.
  ASSERT_EQ(::setenv("OMMICA_HOME", second.home().c_str(), 1), 0);
  platform::reloadProfile();
  EXPECT_FALSE(platform::profileMade());
  EXPECT_FALSE(omk_copy_profile(folder, sizeof folder));
  EXPECT_EQ(std::string(folder), second.home());
}

}  // namespace
