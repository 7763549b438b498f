/*
 * Checks the rules by which the agent decides who may talk to it. Origins are first reduced to one
 * spelling by normalizeOrigin; AccessPolicy then compares Host and Origin headers with the agent's
 * own port and a list of origins; the option readers fill that port and list from configuration
 * text and from arguments. Most checks are tables of accepted and refused spellings, so a new rule
 * usually means a new row.
 */
#include <gtest/gtest.h>

#include "access_policy.h"
#include "options.h"

namespace agent {
namespace {

TEST(AccessPolicy, OriginsAreComparedInTheFormBrowsersSend) {
  // The accepted form has a lower-case host, no trailing slash and no default port: 80 goes for
  // http and 443 for https, while 8080 stays. Anything beyond scheme, host and port gives nullopt,
  // as do an empty port, port 0 and 65536, one above the largest port.
  struct Case {
    const char *text;
    std::optional<std::string> expected;
  } cases[] = {
      {"https://Relay.Example/", "https://relay.example"},
      {"http://example.com:80", "http://example.com"},
      {"https://example.com:443", "https://example.com"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http://[::1]:8080", "http://[::1]:8080"},
      {"http://example.com/path", std::nullopt},
      {"http://user@example.com", std::nullopt},
      {"http://example.com:0", std::nullopt},
      {"http://example.com:65536", std::nullopt},
      {"http://example.com:", std::nullopt},
      {"ftp://example.com", std::nullopt},
      {"null", std::nullopt},
      {"http://", std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(normalizeOrigin(c.text), c.expected);
  }
}

TEST(AccessPolicy, OnlyTheAgentsOwnAddressAndListedOriginsPass) {
  // The listed origin is in mixed case, yet the lower-case one must pass below, so the policy has
  // to normalize its list.
  AccessPolicy policy(18473, {"https://Relay.Example"});
  for (const char *host : {"127.0.0.1:18473", "localhost:18473", "LOCALHOST:18473"}) {
    EXPECT_TRUE(policy.hostAllowed(host)) << host;
  }
  // A name rebound to the loopback address, another port, no port, and look-alikes are refused.
  for (const char *host : {"evil.example:18473", "127.0.0.1:18474", "127.0.0.1", "127.0.0.1:18473.evil",
                           "localhost.evil.example:18473", "", "127.0.0.2:18473"}) {
    EXPECT_FALSE(policy.hostAllowed(host)) << host;
  }
  // The agent's own two origins pass without being listed.
  for (const char *origin : {"https://relay.example", "http://127.0.0.1:18473", "http://localhost:18473"}) {
    EXPECT_TRUE(policy.originAllowed(origin)) << origin;
  }
  // Scheme, host and port must all match: the first row differs from the listed origin only in its
  // scheme, the second only in its port.
  for (const char *origin : {"http://relay.example", "https://relay.example:8443", "https://evil.example",
                             "http://127.0.0.1:9999", "null", ""}) {
    EXPECT_FALSE(policy.originAllowed(origin)) << origin;
  }
}

TEST(AgentOptions, CommandLineAndConfigurationFile) {
  AgentOptions options;
  std::string error;
  ASSERT_TRUE(readAgentConfig("# the agent\nlisten = 127.0.0.1:9000\nallow-origin = https://A.example # ours\n\n",
                              options, error))
      << error;
  // Both readers work on the same options. The later port replaces the earlier one, 9000 becoming
  // 0, while the origins add up in the order they were read.
  ASSERT_TRUE(parseAgentArguments({"--listen", "127.0.0.1:0", "--allow-origin", "http://b.example:8080/"},
                                  options, error))
      << error;
  EXPECT_EQ(options.port, 0);
  EXPECT_EQ(options.allowedOrigins, (std::vector<std::string>{"https://a.example", "http://b.example:8080"}));
  // A value after "=", as in the other programs.
  ASSERT_TRUE(parseAgentArguments({"--listen=127.0.0.1:7", "--allow-origin=https://c.example", "--version"}, options, error))
      << error;
  EXPECT_EQ(options.port, 7);
  EXPECT_EQ(options.allowedOrigins.back(), "https://c.example");
  EXPECT_TRUE(options.version);

  struct Bad {
    std::vector<std::string> args;
  } bad[] = {
      {{"--listen", "0.0.0.0:80"}},  // never beyond this machine
      {{"--listen", "127.0.0.1:70000"}},
      {{"--listen", "127.0.0.1"}},
      {{"--listen"}},
      {{"--allow-origin", "example.com"}},
      {{"--verbose"}},
      {{"--", "--listen", "127.0.0.1:1"}},  // operands, which the agent takes none of
  };
  for (const auto &b : bad) {
    SCOPED_TRACE(testing::PrintToString(b.args));
    // Fresh options for each row, so nothing a refused row may have set reaches the next.
    AgentOptions o;
    EXPECT_FALSE(parseAgentArguments(b.args, o, error));
    EXPECT_FALSE(error.empty());
  }
  AgentOptions o;
  // The first line is valid, so the error has to name the second, counting from 1.
  EXPECT_FALSE(readAgentConfig("listen = 127.0.0.1:1\nport = 5\n", o, error));
  EXPECT_NE(error.find("line 2"), std::string::npos);
}

}  // namespace
}  // namespace agent
