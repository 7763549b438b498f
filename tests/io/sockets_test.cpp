#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "VortaAcIO.h"
#include "platform/sockets.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<unsigned char> pattern(size_t n, unsigned seed) {
  std::vector<unsigned char> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>((i * 131 + seed) >> 3);
  return v;
}

struct Listener {
  Listener() { fd = platform::tcpListen("127.0.0.1", 0, &port); }
  ~Listener() { platform::socketClose(fd); }
  int fd = -1;
  uint16_t port = 0;
};

void onAlarm(int) {}

// Signals arrive every millisecond while megabytes go both ways: sends come back short or
// interrupted and receives are interrupted; every byte must still arrive once and in order.
TEST(IoSocketsTest, InterruptedAndPartialTransfersLoseNothing) {
  Listener listener;
  ASSERT_GE(listener.fd, 0);
  const auto request = pattern(16 << 20, 1);
  const auto response = pattern(4 << 20, 2);

  struct sigaction sa {};
  sa.sa_handler = onAlarm;  // no SA_RESTART: blocking calls fail with EINTR or return short
  sigaction(SIGALRM, &sa, nullptr);
  sigset_t alarmOnly;
  sigemptyset(&alarmOnly);
  sigaddset(&alarmOnly, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &alarmOnly, nullptr);  // the peer thread inherits the block
  bool peerSawRequest = false;
  std::thread peer([&] {
    const int s = platform::tcpAccept(listener.fd, 20);
    if (s < 0) return;
    std::vector<unsigned char> got;
    unsigned char buf[7000];
    while (got.size() < request.size()) {
      const int n = platform::socketRecv(s, buf, sizeof buf);
      if (n <= 0) break;
      got.insert(got.end(), buf, buf + n);
    }
    peerSawRequest = got == request;
    for (size_t off = 0; off < response.size(); off += 65536) {
      size_t n = std::min<size_t>(65536, response.size() - off);
      if (VLT_Socket_SendAll(s, response.data() + off, static_cast<uint32_t>(n)) != 0) break;
    }
    platform::socketClose(s);
  });
  pthread_sigmask(SIG_UNBLOCK, &alarmOnly, nullptr);
  itimerval every{{0, 1000}, {0, 1000}};
  setitimer(ITIMER_REAL, &every, nullptr);

  const int s = VLT_Socket_ClientEx("127.0.0.1", listener.port, 20);
  ASSERT_GE(s, 0);
  EXPECT_EQ(VLT_Socket_SendAll(s, request.data(), static_cast<uint32_t>(request.size())), 0);
  std::vector<unsigned char> got;
  unsigned char buf[5000];
  for (;;) {
    const int n = VLT_Socket_Recv(s, buf, sizeof buf);
    ASSERT_GE(n, 0);
    if (n == 0) break;
    got.insert(got.end(), buf, buf + n);
  }
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  VLT_Socket_Close(s);
  peer.join();
  EXPECT_TRUE(peerSawRequest);
  EXPECT_TRUE(got == response) << "received " << got.size() << " of " << response.size() << " bytes";
}

// A peer that accepts and then says nothing: each receive gives up after the time-out.
TEST(IoSocketsTest, ReceiveTimesOutOnASilentPeer) {
  Listener listener;
  ASSERT_GE(listener.fd, 0);
  const int s = VLT_Socket_ClientEx("localhost", listener.port, 1);
  ASSERT_GE(s, 0);
  const int server = platform::tcpAccept(listener.fd, 5);
  ASSERT_GE(server, 0);
  unsigned char buf[16];
  const auto start = Clock::now();
  EXPECT_LT(VLT_Socket_Recv(s, buf, sizeof buf), 0);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(900)) << "it waited for the time-out";
  // The connection stays usable after a time-out.
  const unsigned char late[] = {'o', 'k'};
  ASSERT_EQ(VLT_Socket_SendAll(server, late, 2), 0);
  EXPECT_EQ(VLT_Socket_Recv(s, buf, sizeof buf), 2);
  VLT_Socket_Close(server);
  VLT_Socket_Close(s);
}

// A listener whose queue is full drops further connection requests, so a connect never completes:
// it must give up after the time-out rather than wait for the system's own minutes.
TEST(IoSocketsTest, ConnectTimesOutWhenNobodyAnswers) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 0), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len), 0);
  const uint16_t port = ntohs(addr.sin_port);

  std::vector<int> fillers;
  int s = -1;
  auto start = Clock::now();
  for (int i = 0; i < 8; ++i) {
    start = Clock::now();
    s = VLT_Socket_ClientEx("127.0.0.1", port, 1);
    if (s < 0) break;
    fillers.push_back(s);
  }
  const auto waited = Clock::now() - start;
  for (int f : fillers) VLT_Socket_Close(f);
  ::close(fd);
  if (s >= 0) GTEST_SKIP() << "this host never drops connection requests to a full queue";
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  EXPECT_LT(waited, std::chrono::seconds(10));
}

// Writing to a peer that has gone must fail with an error, not kill the process with SIGPIPE.
TEST(IoSocketsTest, ClosedPeerGivesAnErrorNotSigpipe) {
  std::signal(SIGPIPE, SIG_DFL);
  Listener listener;
  ASSERT_GE(listener.fd, 0);
  const int s = VLT_Socket_ClientEx("127.0.0.1", listener.port, 5);
  ASSERT_GE(s, 0);
  platform::socketClose(platform::tcpAccept(listener.fd, 5));
  const auto block = pattern(1 << 20, 3);
  int rc = 0;
  for (int i = 0; i < 50 && rc == 0; ++i) rc = VLT_Socket_SendAll(s, block.data(), static_cast<uint32_t>(block.size()));
  EXPECT_EQ(rc, VLT_ERR_IO_SOCKET);
  VLT_Socket_Close(s);
}

TEST(IoSocketsTest, BadArguments) {
  EXPECT_EQ(VLT_Socket_Initialize(), 0);
  EXPECT_EQ(VLT_Socket_ClientEx(nullptr, 80, 20), -1);
  EXPECT_EQ(VLT_Socket_ClientEx("no-such-host.invalid", 80, 2), -1);
  const unsigned char b = 0;
  unsigned char r = 0;
  EXPECT_NE(VLT_Socket_SendAll(-1, &b, 1), 0);
  EXPECT_NE(VLT_Socket_SendAll(3, nullptr, 1), 0);
  EXPECT_LT(VLT_Socket_Recv(-1, &r, 1), 0);
  VLT_Socket_Close(-1);
  EXPECT_EQ(VLT_Socket_Finalize(), 0);
}

}  // namespace
