// Key password tries: spaced out after five wrong answers, doubling up to a minute, per certificate,
// across every page session and origin; the right password forgets the wrong ones.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <vector>

#include "agent_server.h"
#include "password_throttle.h"

namespace agent {
namespace {

using namespace std::chrono_literals;
using namespace test;
using Clock = PasswordThrottle::Clock;
using Outcome = PasswordThrottle::Outcome;

TEST(PasswordThrottle, WaitsDoubleAfterFiveWrongAnswersUpToAMinute) {
  const struct {
    int wrong;
    Clock::duration wait;
  } rows[] = {{0, 0s}, {4, 0s}, {5, 1s}, {6, 2s}, {7, 4s}, {10, 32s}, {11, 60s}, {40, 60s}, {100000, 60s}};
  for (const auto &row : rows) EXPECT_EQ(PasswordThrottle::waitAfter(row.wrong), row.wait) << row.wrong;
}

TEST(PasswordThrottle, SpacesTriesOfOneCertificate) {
  PasswordThrottle throttle;
  const Clock::time_point t0{};
  for (int i = 0; i < 5; ++i) {
    ASSERT_FALSE(throttle.admit("E\nissuer\n01", t0)) << i;
    throttle.record("E\nissuer\n01", Outcome::kWrong, t0);
  }
  // The sixth waits a second from the fifth answer; another certificate does not wait.
  EXPECT_EQ(throttle.admit("E\nissuer\n01", t0), t0 + 1s);
  EXPECT_EQ(throttle.admit("E\nissuer\n01", t0 + 999ms), t0 + 1s);
  EXPECT_FALSE(throttle.admit("E\nissuer\n02", t0));
  throttle.record("E\nissuer\n02", Outcome::kWrong, t0);

  // Each further wrong answer doubles the wait.
  Clock::time_point now = t0 + 1s;
  for (auto wait : {2s, 4s, 8s}) {
    ASSERT_FALSE(throttle.admit("E\nissuer\n01", now));
    throttle.record("E\nissuer\n01", Outcome::kWrong, now);
    EXPECT_EQ(throttle.admit("E\nissuer\n01", now), now + wait);
    now += wait;
  }
  // An answer that says nothing of the password (the certificate missing) keeps the wait as it was.
  ASSERT_FALSE(throttle.admit("E\nissuer\n01", now));
  throttle.record("E\nissuer\n01", Outcome::kOther, now);
  EXPECT_EQ(throttle.admit("E\nissuer\n01", now), now + 8s);
  now += 8s;

  // The right password forgets every wrong one: five more are free again.
  ASSERT_FALSE(throttle.admit("E\nissuer\n01", now));
  throttle.record("E\nissuer\n01", Outcome::kRight, now);
  for (int i = 0; i < 5; ++i) {
    ASSERT_FALSE(throttle.admit("E\nissuer\n01", now)) << i;
    throttle.record("E\nissuer\n01", Outcome::kWrong, now);
  }
  EXPECT_EQ(throttle.admit("E\nissuer\n01", now), now + 1s);
}

TEST(PasswordThrottle, TriesSentAllAtOnceCountAsWrongUntilAnswered) {
  PasswordThrottle throttle;
  const Clock::time_point t0{};
  for (int i = 0; i < 4; ++i) {
    ASSERT_FALSE(throttle.admit("c", t0));
    throttle.record("c", Outcome::kWrong, t0);
  }
  ASSERT_FALSE(throttle.admit("c", t0));  // the fifth, under way
  EXPECT_EQ(throttle.admit("c", t0), t0 + 1s);
  throttle.record("c", Outcome::kRight, t0 + 10ms);
  EXPECT_FALSE(throttle.admit("c", t0 + 10ms));
}

// verifyPassword opens the key only with "0$right" and answers the toolkit's code otherwise; every
// call's name and start time is kept.
class PasswordMethods : public MethodSet {
 public:
  struct Call {
    std::string name;
    Clock::time_point at;
  };
  struct Calls {
    std::mutex mutex;
    std::vector<Call> list;
  };
  explicit PasswordMethods(Calls &calls) : calls_(calls) {}
  const omk::script::Method *find(std::string_view name) const override {
    for (const auto &m : omk::script::methodTable()) {
      if (m.name == name) return &m;
    }
    return nullptr;
  }
  omk::script::Result invoke(const omk::script::Method &method, std::span<const omk::script::Argument> args) override {
    {
      std::lock_guard lock(calls_.mutex);
      calls_.list.push_back({std::string(method.name), Clock::now()});
    }
    omk::script::Result r;
    r.kind = method.result;
    if (method.name == std::string_view("verifyPassword")) {
      r.number = args.size() == 4 && omk::script::toText(args[3])->view() == "0$right" ? 0 : 2104;
    }
    return r;
  }

 private:
  Calls &calls_;
};

TEST_F(AgentServer, PasswordTriesAreSpacedAcrossSessionsAndOrigins) {
  PasswordMethods::Calls calls;
  methods_ = [&calls] { return std::make_unique<PasswordMethods>(calls); };
  start(Settings{});
  const std::string page = openSession(kPage), other = openSession(kOther);
  const std::string wrong = R"({"method":"verifyPassword","args":[1,"CN=CA","0a1b","0$guess"]})";
  for (int i = 0; i < 5; ++i) ASSERT_EQ(call(kPage, page, wrong).body, R"({"result":2104})") << i;

  // The sixth try comes from another origin and the medium as a text: the same certificate.
  auto sixth = std::async(std::launch::async, [&] {
    return call(kOther, other, R"({"method":"verifyPassword","args":["1","CN=CA","0a1b","0$right"]})");
  });
  // Meanwhile another certificate's try and another call are answered at once.
  EXPECT_EQ(call(kPage, page, R"({"method":"verifyPassword","args":[1,"CN=CA","0a1c","0$guess"]})").body,
            R"({"result":2104})");
  EXPECT_EQ(call(kPage, page, R"({"method":"getLastErrorCode","args":[]})").status, 200);
  EXPECT_EQ(sixth.get().body, R"({"result":0})");

  std::lock_guard lock(calls.mutex);
  ASSERT_EQ(calls.list.size(), 8u);
  EXPECT_EQ(calls.list[5].name, "verifyPassword");  // the other certificate's
  EXPECT_EQ(calls.list[6].name, "getLastErrorCode");
  EXPECT_EQ(calls.list[7].name, "verifyPassword");  // the sixth, last
  // It waited its second from the fifth wrong answer, which came after the fifth call began.
  EXPECT_GE(calls.list[7].at - calls.list[4].at, PasswordThrottle::kFirstWait);
}

}  // namespace
}  // namespace agent
