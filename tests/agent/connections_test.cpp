// Who may connect and for how long: another local user's connection is answered 403 before a byte
// of it is read, a port held by another user is named as such, a request that does not arrive whole
// in time is dropped, and one address cannot take every connection.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "agent_server.h"
#include "child_process.h"
#include "platform/sockets.h"

namespace agent {
namespace {

using namespace test;

constexpr const char *kNobody = "65534";

std::vector<std::string> asNobody(std::vector<std::string> argv) {
  std::vector<std::string> all = {"setpriv", std::string("--reuid=") + kNobody, std::string("--regid=") + kNobody,
                                  "--clear-groups"};
  all.insert(all.end(), argv.begin(), argv.end());
  return all;
}

std::string outputFile(const std::string &name) {
  return testing::TempDir() + "/agent-" + std::to_string(::getpid()) + "-" + name;
}

// Connects, sends its second argument (when not empty), and prints everything read until the end.
const char kClient[] = R"(
import socket, sys
s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))
if sys.argv[2]:
    s.sendall(sys.argv[2].encode())
s.settimeout(20)
data = b''
try:
    while True:
        d = s.recv(4096)
        if not d:
            break
        data += d
except OSError as e:
    print('error:', e)
print('read:', data.decode(errors='replace'), flush=True)
)";

// Listens on a free loopback port, prints it, and holds it.
const char kHolder[] = R"(
import socket, time
s = socket.socket()
s.bind(('127.0.0.1', 0))
s.listen()
print('port', s.getsockname()[1], flush=True)
time.sleep(120)
)";

TEST_F(AgentServer, AnotherUsersConnectionIsRefusedBeforeAnythingIsRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
  const std::string session = httpRequest("POST", "/session", {{"Host", host()}, {"Origin", kPage}});
  const struct {
    const char *what;
    std::string request;
  } rows[] = {{"a whole request for a session", session}, {"nothing at all", ""}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    omk::test::ChildProcess client;
    ASSERT_TRUE(client.start(asNobody({"/usr/bin/python3", "-c", kClient, std::to_string(port()), row.request}),
                             outputFile(std::string("client-") + (row.request.empty() ? "silent" : "request"))));
    int status = -1;
    ASSERT_TRUE(client.wait(30, status)) << client.output();
    EXPECT_EQ(status, 0) << client.output();
    EXPECT_NE(client.output().find("read: HTTP/1.1 403 Forbidden"), std::string::npos) << client.output();
    EXPECT_EQ(client.output().find("token"), std::string::npos) << client.output();
  }
  EXPECT_EQ(counters_.setsMade, 0);
  EXPECT_NE(log().find(std::string("user ") + kNobody + " is not this agent's user"), std::string::npos) << log();

  // The agent's own user is still answered.
  EXPECT_EQ(openSession(kPage).size(), 64u);
}

TEST(AgentProgram, SaysWhoHoldsItsPort) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hold a port as another user";
  const char *build = std::getenv("OMK_BINARY_DIR");
  ASSERT_NE(build, nullptr);
  const std::string agentProgram = std::string(build) + "/agent/ommica-agent";
  const struct {
    const char *what;
    bool otherUser;
    std::string says;
  } rows[] = {{"another user", true, std::string("held by another user's agent, uid ") + kNobody},
              {"the same user", false, "held by another program of this user"}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::string> holderArgs = {"/usr/bin/python3", "-c", kHolder};
    omk::test::ChildProcess holder;
    const std::string name = row.otherUser ? "other" : "same";
    ASSERT_TRUE(holder.start(row.otherUser ? asNobody(holderArgs) : holderArgs, outputFile("holder-" + name)));
    ASSERT_TRUE(holder.waitFor([](const std::string &out) { return out.find('\n') != std::string::npos; }, 20));
    const std::string port = holder.output().substr(5, holder.output().find('\n') - 5);

    omk::test::ChildProcess agentRun;
    ASSERT_TRUE(agentRun.start({agentProgram, "--listen", "127.0.0.1:" + port}, outputFile("agent-" + name)));
    int status = -1;
    ASSERT_TRUE(agentRun.wait(30, status)) << agentRun.output();
    EXPECT_EQ(status, 1);
    EXPECT_NE(agentRun.output().find("cannot listen on 127.0.0.1:" + port + ": " + row.says), std::string::npos)
        << agentRun.output();
  }
}

// Reads until the peer ends the connection; true when it did (rather than the 10 s receive bound).
bool endedByPeer(int s, std::string &read) {
  char buffer[256];
  for (;;) {
    ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
    if (n == 0) return true;
    if (n < 0) return false;
    read.append(buffer, static_cast<size_t>(n));
  }
}

TEST_F(AgentServer, SlowRequestsAreDroppedAndOneAddressHoldsFewConnections) {
  Settings settings;
  settings.limits.requestDeadline = std::chrono::milliseconds(1500);
  settings.limits.connectionsPerAddress = 4;
  start(settings);
  const std::string partial = "POST /session HTTP/1.1\r\nHost: " + host() + "\r\n";

  // Three connections stop in the middle of the head; the fourth trickles a byte at a time.
  std::vector<int> slow;
  for (int i = 0; i < 3; ++i) {
    slow.push_back(connectFrom("127.0.0.1", port()));
    ASSERT_GE(slow.back(), 0);
    ASSERT_EQ(::send(slow.back(), partial.data(), partial.size(), MSG_NOSIGNAL), static_cast<ssize_t>(partial.size()));
  }
  const int trickle = connectFrom("127.0.0.1", port());
  ASSERT_GE(trickle, 0);
  slow.push_back(trickle);
  std::atomic<bool> stopTrickle{false};
  std::thread trickler([&] {
    for (size_t i = 0; !stopTrickle && i < partial.size(); ++i) {
      if (::send(trickle, &partial[i], 1, MSG_NOSIGNAL) != 1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });

  // The address has used its connections; another loopback address has not.
  EXPECT_EQ(rawExchange(port(), httpRequest("GET", "/", {{"Host", host()}})).status, 0);
  EXPECT_EQ(rawExchange(port(), httpRequest("GET", "/", {{"Host", host()}}), "127.0.0.2").status, 200);

  // Each slow one is ended without an answer, the trickling one too.
  for (int s : slow) {
    std::string read;
    EXPECT_TRUE(endedByPeer(s, read));
    EXPECT_EQ(read, "");
  }
  stopTrickle = true;
  trickler.join();
  for (int s : slow) ::close(s);

  EXPECT_EQ(rawExchange(port(), httpRequest("GET", "/", {{"Host", host()}})).status, 200);
  EXPECT_EQ(counters_.setsMade, 0);
  EXPECT_NE(log().find("too many connections"), std::string::npos) << log();
  EXPECT_NE(log().find("not whole in time"), std::string::npos) << log();
}

}  // namespace
}  // namespace agent
