// The agent's server alone, with a method set that only counts: every refusal must leave it
// untouched.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "agent_server.h"
#include "web_assets.h"

namespace agent {
namespace {

using namespace test;

TEST_F(AgentServer, RefusesWithoutReachingTheMethods) {
  std::string token = openSession(kPage);
  std::string otherToken = openSession(kOther);
  ASSERT_EQ(token.size(), 64u);
  const std::string body = R"({"method":"getLastErrorCode","args":[]})";
  const std::string rebound = "evil.example:" + std::to_string(port());
  const std::string chunkedHead = "POST /call HTTP/1.1\r\nHost: " + host() + "\r\nOrigin: " + kPage +
                                  "\r\nX-Ommica-Token: " + token +
                                  "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  std::string chunked = chunkedHead;
  for (int i = 0; i < 5; ++i) chunked += "400\r\n" + std::string(1024, ' ') + "\r\n";
  chunked += "0\r\n\r\n";

  struct Case {
    const char *what;
    std::function<test::RawResponse()> send;
    int status;
    // An allowed page may read that it has no session (and then open one); nothing else.
    bool readableNoSession = false;
  } cases[] = {
      {"no token", [&] { return send("POST", "/call", {{"Origin", kPage}}, body); }, 403, true},
      {"another origin's token", [&] { return call(kPage, otherToken, body); }, 403, true},
      {"a token of the right length never given", [&] { return call(kPage, std::string(64, 'a'), body); }, 403, true},
      {"a token cut short", [&] { return call(kPage, token.substr(0, 63), body); }, 403, true},
      {"an origin not on the list, with a good token", [&] { return call("https://evil.example", token, body); }, 403},
      {"no origin, with a good token",
       [&] { return send("POST", "/call", {{"X-Ommica-Token", token}}, body); }, 403},
      {"a rebound DNS name in Host",
       [&] {
         return rawExchange(port(),
                            httpRequest("POST", "/call", {{"Host", rebound}, {"Origin", kPage}, {"X-Ommica-Token", token}},
                                        body));
       },
       421},
      {"a rebound DNS name asking for ommica.js",
       [&] { return rawExchange(port(), httpRequest("GET", "/ommica.js", {{"Host", rebound}})); }, 421},
      {"a declared body over the limit", [&] { return call(kPage, token, std::string(kBodyLimit + 1, ' ')); }, 413},
      {"a chunked body over the limit", [&] { return rawExchange(port(), chunked); }, 413},
      {"a session for an origin not on the list",
       [&] { return send("POST", "/session", {{"Origin", "https://evil.example"}}); }, 403},
      {"a session without an origin", [&] { return send("POST", "/session", {}); }, 403},
      {"a preflight from an origin not on the list",
       [&] {
         return send("OPTIONS", "/call",
                     {{"Origin", "https://evil.example"}, {"Access-Control-Request-Method", "POST"},
                      {"Access-Control-Request-Private-Network", "true"}});
       },
       403},
      {"closing another origin's session",
       [&] { return send("POST", "/session/close", {{"Origin", kPage}, {"X-Ommica-Token", otherToken}}); }, 403, true},
      {"another method", [&] { return send("PUT", "/call", {{"Origin", kPage}, {"X-Ommica-Token", token}}, body); }, 405},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    auto r = c.send();
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.readableNoSession) {
      EXPECT_EQ(r.headers["access-control-allow-origin"], kPage);
      EXPECT_EQ(r.body, R"({"error":"no session of this origin","session":false})");
    } else {
      // Nothing else in a refusal lets a script of any origin read it.
      EXPECT_EQ(r.headers.count("access-control-allow-origin"), 0u);
    }
    EXPECT_EQ(r.body.find("result"), std::string::npos);
  }
  EXPECT_EQ(counters_.calls, 0);

  // Both sessions still work afterwards.
  EXPECT_EQ(call(kPage, token, body).status, 200);
  EXPECT_EQ(call(kOther, otherToken, body).status, 200);
  EXPECT_EQ(counters_.calls, 2);
}

TEST_F(AgentServer, AnAllowedPageGetsItsOwnSessionAndAnswers) {
  auto preflight = send("OPTIONS", "/call",
                        {{"Origin", kPage}, {"Access-Control-Request-Method", "POST"},
                         {"Access-Control-Request-Headers", "content-type,x-ommica-token"},
                         {"Access-Control-Request-Private-Network", "true"}});
  EXPECT_EQ(preflight.status, 204);
  EXPECT_EQ(preflight.headers["access-control-allow-origin"], kPage);
  EXPECT_EQ(preflight.headers["access-control-allow-private-network"], "true");
  EXPECT_NE(preflight.headers["access-control-allow-headers"].find("X-Ommica-Token"), std::string::npos);

  std::string first = openSession(kPage);
  std::string second = openSession(kPage);
  EXPECT_NE(first, second);
  EXPECT_EQ(counters_.setsMade, 2);

  auto set = call(kPage, first, R"({"method":"URLExtension","args":["jsp"]})");
  EXPECT_EQ(set.status, 200);
  EXPECT_EQ(set.headers["access-control-allow-origin"], kPage);
  // One set of host objects per page session: the second page does not see the first one's extension.
  EXPECT_EQ(call(kPage, first, R"({"method":"getLastErrorMessage"})").body, R"({"result":"extension jsp"})");
  EXPECT_EQ(call(kPage, second, R"({"method":"getLastErrorMessage"})").body, R"({"result":"extension "})");

  auto bad = call(kPage, first, "{not json");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.headers["access-control-allow-origin"], kPage);  // the page may read why

  EXPECT_EQ(send("POST", "/session/close", {{"Origin", kPage}, {"X-Ommica-Token", first}}).status, 200);
  EXPECT_EQ(call(kPage, first, R"({"method":"getLastErrorCode"})").status, 403);
  EXPECT_EQ(call(kPage, second, R"({"method":"getLastErrorCode"})").status, 200);
}

TEST_F(AgentServer, ServesThePageAndTheScript) {
  auto page = send("GET", "/", {});
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("/ommica.js"), std::string::npos);
  EXPECT_EQ(page.headers["x-frame-options"], "DENY");
  auto script = send("GET", "/ommica.js", {});
  EXPECT_EQ(script.status, 200);
  EXPECT_EQ(script.headers["content-type"], "text/javascript; charset=utf-8");
  EXPECT_NE(script.body.find("URLExtension"), std::string::npos);
  EXPECT_EQ(send("GET", "/../etc/passwd", {}).status, 404);
  EXPECT_EQ(send("GET", "/session", {}).status, 404);
}

// Sites host a copy of ommica.js from the source tree (the browser tests' sample page does), while
// the agent serves the one the build wrote from the method table: a copy whose list is not the
// table's lacks a method or offers one that no longer exists.
TEST(WebAssets, TheSourceTreeOmmicaJsIsTheServedOne) {
  const char *sourceDir = std::getenv("OMK_SOURCE_DIR");
  ASSERT_NE(sourceDir, nullptr);
  std::ifstream in(std::string(sourceDir) + "/agent/web/ommica.js", std::ios::binary);
  ASSERT_TRUE(in);
  const std::string copy((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const WebAsset *served = findWebAsset("/ommica.js");
  ASSERT_NE(served, nullptr);
  EXPECT_EQ(copy, served->content) << "agent/web/ommica.js differs from the build's agent/web/ommica.js: copy "
                                      "the method list from the build's";
}

TEST(SessionTable, ASessionMakesRoomOnlyWithinItsOwnOrigin) {
  Counters counters;
  SessionTable sessions([&counters] { return std::make_unique<CountingMethods>(counters); }, 2);
  std::string other = sessions.open(kOther);
  std::string a = sessions.open(kPage);
  std::string b = sessions.open(kPage);
  ASSERT_NE(sessions.find(a, kPage), nullptr);  // a is now the most recently used
  // However many sessions one origin opens, another origin's and its own newest stay.
  std::string c, d;
  for (int i = 0; i < 40; ++i) {
    d = c;
    c = sessions.open(kPage);
  }
  EXPECT_NE(sessions.find(other, kOther), nullptr);
  EXPECT_EQ(sessions.find(other, kPage), nullptr);
  EXPECT_EQ(sessions.find(a, kPage), nullptr);
  EXPECT_EQ(sessions.find(b, kPage), nullptr);
  EXPECT_NE(sessions.find(c, kPage), nullptr);
  EXPECT_NE(sessions.find(d, kPage), nullptr);
  EXPECT_EQ(sessions.size(), 3u);

  // Before the flood, the one used longest ago made room, not the one used last.
  SessionTable small([&counters] { return std::make_unique<CountingMethods>(counters); }, 2);
  std::string x = small.open(kPage), y = small.open(kPage);
  ASSERT_NE(small.find(x, kPage), nullptr);
  std::string z = small.open(kPage);
  EXPECT_NE(small.find(x, kPage), nullptr);
  EXPECT_EQ(small.find(y, kPage), nullptr);
  EXPECT_NE(small.find(z, kPage), nullptr);
}

}  // namespace
}  // namespace agent
