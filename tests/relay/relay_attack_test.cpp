// The relay facing hostile clients on its own (no proxy in front): request heads that trickle in,
// crowds of connections from a few addresses, forged client-address headers.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "RelayResult.h"
#include "relay_client.h"
#include "relay_process.h"

namespace {

using namespace relaytest;
using namespace omk::relay;
using omk::test::RelayProcess;
using Clock = std::chrono::steady_clock;

// Sockets the process holds open (connections, its listener, its store's).
int openSockets(pid_t pid) {
  int count = 0;
  std::error_code ignored;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored)) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error).string().starts_with("socket:")) ++count;
  }
  return count;
}

// The milliseconds of the first log line of a connection from address cut with 408; -1: none.
int cutAfter(const std::string &log, const std::string &address) {
  std::smatch match;
  const std::regex line(" " + std::regex_replace(address, std::regex("\\."), "\\.") + " connection 408 ([0-9]+)ms");
  return std::regex_search(log, match, line) ? std::stoi(match[1].str()) : -1;
}

// 8 addresses x 64 connections, each sending a head that never ends, one byte at a time; a
// connection the relay refuses or cuts is opened again two seconds later.
class SlowHeadAttack {
 public:
  explicit SlowHeadAttack(uint16_t port) : m_port(port), m_thread([this] { run(); }) {}
  ~SlowHeadAttack() {
    m_stop = true;
    m_thread.join();
  }

 private:
  struct Slot {
    int fd = -1;
    size_t sent = 0;
    Clock::time_point retry{};
  };

  void run() {
    static const std::string head = "GET /healthz HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(4000, 'a');
    std::vector<Slot> slots(8 * 64);
    while (!m_stop) {
      const auto now = Clock::now();
      for (size_t i = 0; i < slots.size(); ++i) {
        Slot &slot = slots[i];
        if (slot.fd < 0 && now >= slot.retry) {
          slot.fd = connectFrom(m_port, "127.0.0." + std::to_string(2 + i / 64));
          slot.sent = 0;
          slot.retry = now + std::chrono::seconds(2);
        }
        if (slot.fd < 0) continue;
        char ignored;
        const bool closed = ::recv(slot.fd, &ignored, 1, MSG_DONTWAIT) == 0 ||
                            ::send(slot.fd, head.data() + slot.sent % head.size(), 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1;
        if (closed) {
          ::close(slot.fd);
          slot.fd = -1;
          continue;
        }
        ++slot.sent;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    for (Slot &slot : slots)
      if (slot.fd >= 0) ::close(slot.fd);
  }

  const uint16_t m_port;
  std::atomic<bool> m_stop = false;
  std::thread m_thread;
};

TEST(RelayAttack, HonestClientsAreServedWhileSlowHeadsCrowdTheRelay) {
  RelayProcess relay;  // the defaults of a relay that faces the internet itself
  ASSERT_TRUE(relay.running()) << relay.log();
  const std::string hashCode = hashCodeOf("630175294108");
  const Bytes pkcs12 = randomBytes(3000);
  ASSERT_EQ(0, upload(relay.port(), hashCode, pkcs12, signText(signTextOf(kSignerName))).result);

  // One slow connection watched on its own.
  const int watched = connectFrom(relay.port(), "127.0.0.10");
  ASSERT_GE(watched, 0);

  {
    SlowHeadAttack attack(relay.port());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::chrono::milliseconds slowest{0};
    int mostSockets = 0;
    for (int round = 0; round < 20; ++round) {
      const auto start = Clock::now();
      EXPECT_EQ(200, get(relay.port(), "/healthz").status);
      const std::string code = hashCodeOf("round " + std::to_string(round));
      EXPECT_EQ(0, upload(relay.port(), code, pkcs12, signText(signTextOf(kSignerName))).result);
      EXPECT_EQ(0, download(relay.port(), code).result);
      slowest = std::max(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start));
      mostSockets = std::max(mostSockets, openSockets(relay.pid()));
      ::send(watched, "G", 1, MSG_NOSIGNAL);  // bytes keep coming: the idle timeout never fires
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    const Outcome fetched = download(relay.port(), hashCode);
    EXPECT_EQ(0, fetched.result);
    EXPECT_EQ(pkcs12, fetched.pkcs12);
    EXPECT_LT(slowest, std::chrono::seconds(1)) << "an honest request waited this long";
    // Each attacking address got its share (8 connections) and no more: 64 of the attack's 512,
    // besides the watched one, the listener and the honest client's.
    EXPECT_GE(mostSockets, 8 * 8);
    EXPECT_LE(mostSockets, 8 * 8 + 6);
  }

  // The watched connection was cut, and it was the head's deadline, 10 s from its accept.
  pollfd p{watched, POLLIN, 0};
  ASSERT_EQ(1, ::poll(&p, 1, 5000));
  char ignored;
  EXPECT_LE(::recv(watched, &ignored, 1, 0), 0);
  ::close(watched);
  const int cut = cutAfter(relay.log(), "127.0.0.10");
  EXPECT_GE(cut, 10000) << relay.log().substr(0, 4000);
  EXPECT_LT(cut, 11000);

  const std::string log = relay.log();
  // Cut heads and refused connections leave their trace.
  EXPECT_GE(cutAfter(log, "127.0.0.2"), 10000);
  EXPECT_NE(std::string::npos, log.find("over the per-address limit"));
}

TEST(RelayAttack, TheAddressHeaderCountsOnlyFromTrustedProxiesAndOnlyAsOneAddress) {
  RelayProcess relay({}, "client-address-header = X-Real-IP\ntrusted-proxies = 127.0.0.2, 127.0.0.64/30\n"
                         "failures-per-minute = 1\nfailure-burst = 1\n");
  ASSERT_TRUE(relay.running()) << relay.log();
  // Each request is the first failed pickup of the client it counts for, and logged under it.
  const struct {
    const char *source;
    const char *named;
    const char *counted;
  } cases[] = {
      {"127.0.0.1", "10.9.9.9", "127.0.0.1"},  // not a proxy: its header is the client's own word
      {"127.0.0.2", "10.0.0.7", "10.0.0.7"},
      {"127.0.0.65", "10.0.0.8", "10.0.0.8"},  // in the trusted network
      {"127.0.0.68", "10.0.0.11", "127.0.0.68"},  // just outside it
      {"127.0.0.2", "10.0.0.9 download 0", "127.0.0.2"},  // not one address: would forge log fields
      {"127.0.0.65", "10.0.0.12, 10.0.0.13", "127.0.0.65"},
      {"127.0.0.2", "::ffff:10.0.0.10", "10.0.0.10"},
      {"127.0.0.2", "2001:db8:1:2::5", "2001:db8:1:2::5"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.source) + " naming " + c.named);
    const Outcome outcome = download(relay.port(), hashCodeOf(c.named), {c.source, std::string("X-Real-IP: ") + c.named + "\r\n"});
    EXPECT_EQ(kResultNotFound, outcome.result);
    EXPECT_NE(std::string::npos, relay.log().find(std::string(" ") + c.counted + " download 470008 "));
  }
  EXPECT_EQ(std::string::npos, relay.log().find("10.0.0.9 download 0"));
  // An IPv6 client counts by its /64: another address of it finds the budget spent.
  const Via sameNetwork{"127.0.0.2", "X-Real-IP: 2001:db8:1:2:abcd::1\r\n"};
  EXPECT_EQ(429, download(relay.port(), hashCodeOf("x"), sameNetwork).status);
  const Via otherNetwork{"127.0.0.2", "X-Real-IP: 2001:db8:1:3::5\r\n"};
  EXPECT_EQ(kResultNotFound, download(relay.port(), hashCodeOf("y"), otherNetwork).result);
}

TEST(RelayAttack, AnAddressHeaderWithoutTrustedProxiesDoesNotStart) {
  RelayProcess relay({}, "client-address-header = X-Real-IP\n");
  EXPECT_FALSE(relay.running());
  EXPECT_NE(std::string::npos, relay.log().find("trusted-proxies")) << relay.log();
}

}  // namespace
