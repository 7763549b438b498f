// An agent server of the test's own (policy, sessions, router, server on a free loopback port) with
// a method set of the test's choosing, and the log it wrote.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "http_server.h"
#include "json.h"
#include "raw_http.h"
#include "router.h"
#include "sessions.h"

namespace agent::test {

// Small, so that a test can exceed the limit with a body of a few kilobytes.
inline constexpr size_t kBodyLimit = 4096;
// The two origins that start() puts on the policy's list; any other origin is a stranger to the
// server.
inline const std::string kPage = "http://page.example:8080";
inline const std::string kOther = "https://other.example";

// Atomic because the server's side raises the counts while the test's thread reads them.
struct Counters {
  std::atomic<int> setsMade{0};
  std::atomic<int> calls{0};
};

// Counts calls; the property is kept and every text method answers "extension " and it.
class CountingMethods : public MethodSet {
 public:
  explicit CountingMethods(Counters &counters) : counters_(counters) {}
  // Control-only methods are passed over, so asking for one looks the same as asking for an
  // unknown name. The pointer refers to an entry of the shared method table.
  const omk::script::Method *find(std::string_view name) const override {
    for (const auto &m : omk::script::methodTable()) {
      if (m.name == name && !m.controlOnly) return &m;
    }
    return nullptr;
  }
  omk::script::Result invoke(const omk::script::Method &method, std::span<const omk::script::Argument> args) override {
    ++counters_.calls;
    omk::script::Result r;
    r.kind = method.result;
    if (method.property) {
      // Needs at least one argument that converts to text, since neither is checked here;
      // dispatchCall refuses a property call without one.
      extension_ = std::string(omk::script::toText(args[0])->view());
    } else if (method.result == omk::script::ResultKind::kText) {
      r.text = omk::script::WipedText("extension " + extension_);
    }
    return r;
  }

 private:
  Counters &counters_;
  std::string extension_;
};

// Each test gets a running server from SetUp, and may call start() again with its own settings or
// after assigning methods_. Requests go over a real loopback connection, so they pass the server,
// the router and the policy before they reach a method set.
class AgentServer : public testing::Test {
 protected:
  struct Settings {
    ServerLimits limits{.bodyLimit = kBodyLimit};
    std::chrono::milliseconds callDeadline{60000};
    size_t sessionsPerOrigin = 8;
  };

  void SetUp() override { start(Settings{}); }
  void TearDown() override { stop(); }

  // Starts a fresh server (stopping the one running); methods_ makes each session's method set.
  void start(const Settings &settings) {
    // SetUp has already started a server with the default settings, which must be gone before its
    // parts are replaced.
    stop();
    sessions_ = std::make_unique<SessionTable>(methods_, settings.sessionsPerOrigin);
    server_ = std::make_unique<HttpServer>(nullptr, settings.limits, [this](const std::string &line) {
      // Log lines can arrive while the test's thread is reading them in log().
      std::lock_guard lock(logMutex_);
      log_.push_back(line);
    });
    // Port 0 lets the system pick a free port. The policy needs the real number, so listening
    // comes before it is built, and the handler is in place before the server starts answering.
    ASSERT_TRUE(server_->listen("127.0.0.1", 0));
    policy_ = std::make_unique<AccessPolicy>(server_->port(), std::vector<std::string>{kPage, kOther});
    router_ = std::make_unique<Router>(*policy_, *sessions_, nullptr, settings.callDeadline);
    server_->setHandler([this](HttpRequest &r) { return router_->handle(r); });
    ASSERT_TRUE(server_->start());
  }

  void stop() {
    // The server stops first because its handler uses router_. The router goes next, as it was
    // given the policy and the sessions by reference. With nothing started, this does nothing.
    if (server_) server_->stop();
    router_.reset();
    server_.reset();
    policy_.reset();
    sessions_.reset();
  }

  uint16_t port() const { return server_->port(); }
  std::string host() const { return "127.0.0.1:" + std::to_string(port()); }

  RawResponse send(const std::string &method, const std::string &path, std::map<std::string, std::string> headers,
                   const std::string &body = {}) {
    // emplace keeps a Host the caller already supplied and adds the server's own address
    // otherwise.
    headers.emplace("Host", host());
    return rawExchange(port(), httpRequest(method, path, headers, body));
  }

  std::string openSession(const std::string &origin) {
    auto r = send("POST", "/session", {{"Origin", origin}});
    EXPECT_EQ(r.status, 200) << r.body;
    auto json = parseJson(r.body);
    // A refused or unreadable answer gives an empty token, besides the failed expectation above
    // when the status is not 200.
    return json && json->find("token") ? json->find("token")->string() : "";
  }

  RawResponse call(const std::string &origin, const std::string &token, const std::string &body) {
    return send("POST", "/call", {{"Origin", origin}, {"X-Ommica-Token", token}, {"Content-Type", "application/json"}},
                body);
  }

  // The server's log so far, one line per entry.
  std::string log() const {
    std::lock_guard lock(logMutex_);
    std::string all;
    for (const auto &line : log_) all += line + "\n";
    return all;
  }

  // Declared before sessions_ and so destroyed after it: the method sets keep a reference to these
  // counters.
  Counters counters_;
  MethodSetFactory methods_ = [this] {
    ++counters_.setsMade;
    return std::make_unique<CountingMethods>(counters_);
  };
  std::unique_ptr<SessionTable> sessions_;

 private:
  std::unique_ptr<HttpServer> server_;
  std::unique_ptr<AccessPolicy> policy_;
  std::unique_ptr<Router> router_;
  mutable std::mutex logMutex_;
  std::vector<std::string> log_;
};

}  // namespace agent::test
