// Pages driving the real core: a page whose relay never answers, or answers a header line at a
// time, holds up no other page and not the manager, and its call ends at the deadline with the
// core's own failure code; each page reads back the errors of its own calls only.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "agent_server.h"
#include "core_methods.h"
#include "machine_profile.h"
#include "platform/sockets.h"

namespace agent {
namespace {

using namespace std::chrono_literals;
using namespace test;

// A relay on a free loopback port that takes connections and then says nothing, or trickles an
// endless response head, a line every 200 ms.
class StuckRelay {
 public:
  explicit StuckRelay(bool trickle) : trickle_(trickle) {
    listener_ = platform::tcpListen("127.0.0.1", 0, &port_);
    acceptor_ = std::thread([this] {
      while (!stop_) {
        int s = platform::tcpAccept(listener_, 1);
        if (s < 0) continue;
        ++connections_;
        std::lock_guard lock(mutex_);
        peers_.emplace_back([this, s] { serve(s); });
      }
    });
  }
  ~StuckRelay() {
    stop_ = true;
    acceptor_.join();
    for (auto &t : peers_) t.join();
    platform::socketClose(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int connections() const { return connections_; }

 private:
  void serve(int s) {
    const std::string status = "HTTP/1.1 200 OK\r\n", line = "X-Wait: 1\r\n";
    if (trickle_) platform::socketSend(s, reinterpret_cast<const uint8_t *>(status.data()), status.size());
    while (!stop_) {
      std::this_thread::sleep_for(200ms);
      if (trickle_ && platform::socketSend(s, reinterpret_cast<const uint8_t *>(line.data()), line.size()) <= 0) break;
    }
    platform::socketClose(s);
  }

  bool trickle_;
  uint16_t port_ = 0;
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::vector<std::thread> peers_;
  std::thread acceptor_;
};

TEST_F(AgentServer, StuckRelaysEndAtTheDeadlineAndHoldUpNoOneElse) {
  omk::test::MachineProfile machine;
  StuckRelay silent(false), trickling(true);
  methods_ = coreMethodSets();
  Settings settings;
  settings.callDeadline = 3s;
  start(settings);

  const std::string first = openSession(kPage), second = openSession(kPage), other = openSession(kOther);
  ASSERT_EQ(call(kPage, first, R"({"method":"OMKPCDownload","args":[")" + silent.url() + R"("]})").status, 200);
  ASSERT_EQ(call(kPage, second, R"({"method":"OMKPCDownload","args":[")" + trickling.url() + R"("]})").status, 200);
  const std::string download = R"({"method":"setAuthenticateCodeAndMediaID","args":["482913570046",1]})";
  auto stuck = std::async(std::launch::async, [&] { return call(kPage, first, download); });
  auto trickled = std::async(std::launch::async, [&] { return call(kPage, second, download); });
  for (int i = 0; i < 100 && (silent.connections() == 0 || trickling.connections() == 0); ++i) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_GT(silent.connections(), 0);
  ASSERT_GT(trickling.connections(), 0);

  // Another origin's page and the manager are answered while both transfers still wait.
  auto media = call(kOther, other, R"({"method":"getMediaList","args":[1]})");
  EXPECT_EQ(media.status, 200) << media.body;
  EXPECT_NE(media.body.find("result"), std::string::npos);
  EXPECT_EQ(send("GET", "/", {}).status, 200);
  EXPECT_EQ(stuck.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(trickled.wait_for(0s), std::future_status::timeout);

  // The deadline ends both, the trickling one too, as the channel's failure to start.
  ASSERT_EQ(stuck.wait_for(60s), std::future_status::ready);
  ASSERT_EQ(trickled.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(stuck.get().body, R"({"result":450209})");
  EXPECT_EQ(trickled.get().body, R"({"result":450209})");
  stop();
}

TEST_F(AgentServer, EachSessionReadsTheErrorsOfItsOwnCalls) {
  omk::test::MachineProfile machine;
  methods_ = coreMethodSets();
  start(Settings{});
  const std::string first = openSession(kPage), second = openSession(kOther);
  auto number = [](const RawResponse &r) {
    auto json = parseJson(r.body);
    const Json *result = json ? json->find("result") : nullptr;
    return result && result->type() == Json::Type::Number ? static_cast<int>(result->number()) : -1;
  };
  auto errors = [&](const std::string &origin, const std::string &token) {
    return std::to_string(number(call(origin, token, R"({"method":"getLastErrorCode"})"))) + " " +
           call(origin, token, R"({"method":"getDetailErrorCode"})").body;
  };

  // A certificate that was never listed: the lookup fails.
  const int lookup = number(call(kPage, first, R"({"method":"verifyPassword","args":[1,"CN=CA","0a1b","0$pw"]})"));
  ASSERT_GT(lookup, 0);
  const std::string firstErrors = errors(kPage, first);
  EXPECT_EQ(firstErrors.rfind(std::to_string(lookup) + " ", 0), 0u) << firstErrors;
  EXPECT_NE(firstErrors.find(std::to_string(lookup) + R"(\n"})"), std::string::npos) << firstErrors;
  // A page that has failed at nothing reads no error, though the process recorded some.
  EXPECT_EQ(errors(kOther, second), R"(0 {"result":""})");
  EXPECT_EQ(call(kOther, second, R"({"method":"getLastErrorMessage"})").body, R"({"result":""})");

  // A password against the rules fails otherwise; the first page's record does not change.
  const int rules = number(call(kOther, second, R"({"method":"checkPassword","args":["0$1","0$1",1]})"));
  ASSERT_GT(rules, 0);
  ASSERT_NE(rules, lookup);
  EXPECT_EQ(errors(kOther, second), std::to_string(rules) + R"( {"result":")" + std::to_string(rules) + R"(\n"})");
  EXPECT_EQ(errors(kPage, first), firstErrors);
  stop();
}

}  // namespace
}  // namespace agent
