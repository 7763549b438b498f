// The vlt-ssl probe against real peers on loopback, in both roles, TLS 1.0: OpenSSL's s_server
// and s_client (suites 0x002F and 0x0096) and GnuTLS's gnutls-serv and gnutls-cli (0x000A, 0x0005,
// 0x0004), each with and without a client certificate request, each resuming its session on a
// second connection. gnutls-serv listens on every interface, so it runs in a private network
// namespace holding only loopback, together with the probe that talks to it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "child_process.h"
#include "tls_pki.h"

namespace {

using omk::test::ChildProcess;
using omk::test::TlsPki;

constexpr const char *kProbe = VLT_SSL_PROGRAM;
constexpr double kPeerSeconds = 60;
constexpr const char *kRequest = "GET / HTTP/1.0\r\n\r\n";
constexpr const char *kResponse = "HTTP/1.0 200 OK\\r\\n\\r\\nhello from vlt-ssl";

struct OpenSslSuite {
  uint8_t option;
  const char *cipher;  // OpenSSL's name
  bool legacy;         // needs the legacy provider
};

struct GnuTlsSuite {
  uint8_t option;
  const char *cipher;  // GnuTLS priority element
  const char *mac;
  const char *description;  // as gnutls reports the suite
};

void PrintTo(const OpenSslSuite &s, std::ostream *os) { *os << s.cipher; }
void PrintTo(const GnuTlsSuite &s, std::ostream *os) { *os << s.cipher << "-" << s.mac; }

std::string gnutlsPriority(const GnuTlsSuite &s) {
  return std::string("NORMAL:-VERS-ALL:+VERS-TLS1.0:-KX-ALL:+RSA:-CIPHER-ALL:+") + s.cipher + ":-MAC-ALL:+" + s.mac;
}

int countOf(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The port a server announces with "ACCEPT host:port" (0 when it says nothing in time). Only a
// whole line counts: one still being written would give a wrong port.
int announcedPort(const ChildProcess &server) {
  const std::regex accept("ACCEPT [0-9.]+:([0-9]+)\n");
  int port = 0;
  server.waitFor(
      [&](const std::string &out) {
        std::smatch m;
        if (std::regex_search(out, m, accept)) port = std::stoi(m[1]);
        return port != 0;
      },
      kPeerSeconds);
  return port;
}

// The probe as a server on a free loopback port.
struct ProbeServer {
  ChildProcess process;
  int port = 0;
  bool start(const TlsPki &pki, uint8_t option, bool request, int count) {
    const std::string portFile = pki.dir + "/probe.port";
    std::vector<std::string> argv = {kProbe, "server", "0", "--port-file", portFile, "--cert", pki.serverCert,
                                     "--key", pki.serverKey, "--suites", std::to_string(option), "--response",
                                     kResponse, "--count", std::to_string(count)};
    if (request) argv.insert(argv.end(), {"--request-cert", "--ca", pki.caCert});
    if (!process.start(argv, pki.dir + "/probe-server.out")) return false;
    port = announcedPort(process);
    return port != 0;
  }
};

class OpenSslPeers : public testing::TestWithParam<std::tuple<OpenSslSuite, bool>> {
 protected:
  std::vector<std::string> providers() const {
    if (!std::get<0>(GetParam()).legacy) return {};
    return {"-provider", "legacy", "-provider", "default"};
  }
  std::string cipher() const { return std::string(std::get<0>(GetParam()).cipher) + ":@SECLEVEL=0"; }
  TlsPki pki_;
};

TEST_P(OpenSslPeers, OurClientAgainstOpenSslServer) {
  const auto [suite, request] = GetParam();
  ChildProcess server;
  std::vector<std::string> argv = {"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", pki_.serverCert,
                                   "-key", pki_.serverKey, "-tls1", "-cipher", cipher(), "-www"};
  if (request) argv.insert(argv.end(), {"-Verify", "1", "-CAfile", pki_.caCert});
  for (const std::string &p : providers()) argv.push_back(p);
  ASSERT_TRUE(server.start(argv, pki_.dir + "/s_server.out"));
  const int port = announcedPort(server);
  ASSERT_NE(port, 0) << server.output();

  ChildProcess client;
  std::vector<std::string> probe = {kProbe, "client", "127.0.0.1", std::to_string(port), "--suites", std::to_string(suite.option),
                                    "--ca", pki_.caCert, "--reuse", "--send", "GET / HTTP/1.0\\r\\n\\r\\n",
                                    "--expect", std::string("Cipher is ") + suite.cipher};
  if (request) probe.insert(probe.end(), {"--cert", pki_.clientCert, "--key", pki_.clientKey});
  ASSERT_TRUE(client.start(probe, pki_.dir + "/probe.out"));
  int status = -1;
  ASSERT_TRUE(client.wait(kPeerSeconds, status));
  const std::string out = client.output();
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("handshake: full"), std::string::npos) << out;
  EXPECT_NE(out.find("handshake: resumed"), std::string::npos) << out;
  EXPECT_NE(out.find(std::string("Reused, SSLv3, Cipher is ") + suite.cipher), std::string::npos) << out;
  EXPECT_NE(out.find("Protocol  : TLSv1\n"), std::string::npos) << out;
  // OpenSSL inserts an empty record before each record in CBC mode: the probe read on past them.
  EXPECT_EQ(countOf(out, "and close_notify"), 2) << out;
  if (request) {
    EXPECT_NE(out.find("Client certificate"), std::string::npos) << out;
    EXPECT_NE(out.find("Ommica Test Client"), std::string::npos) << out;
  }
}

TEST_P(OpenSslPeers, OpenSslClientAgainstOurServer) {
  const auto [suite, request] = GetParam();
  ProbeServer server;
  ASSERT_TRUE(server.start(pki_, suite.option, request, 2)) << server.process.output();
  const std::string session = pki_.dir + "/session.pem";
  std::string outputs;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first connection" : "resuming");
    ChildProcess client;
    std::vector<std::string> argv = {"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(server.port),
                                     "-tls1", "-cipher", cipher(), "-CAfile", pki_.caCert, "-verify_return_error",
                                     "-ign_eof", round == 0 ? "-sess_out" : "-sess_in", session};
    if (request) argv.insert(argv.end(), {"-cert", pki_.clientCert, "-key", pki_.clientKey});
    for (const std::string &p : providers()) argv.push_back(p);
    ASSERT_TRUE(client.start(argv, pki_.dir + "/s_client.out", kRequest));
    int status = -1;
    ASSERT_TRUE(client.wait(kPeerSeconds, status));
    const std::string out = client.output();
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find(std::string(round == 0 ? "New" : "Reused") + ", SSLv3, Cipher is " + suite.cipher),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Verify return code: 0 (ok)"), std::string::npos) << out;
    EXPECT_NE(out.find("hello from vlt-ssl"), std::string::npos) << out;
    outputs += out;
  }
  int status = -1;
  ASSERT_TRUE(server.process.wait(kPeerSeconds, status));
  const std::string log = server.process.output();
  EXPECT_EQ(status, 0) << log;
  EXPECT_NE(log.find("handshake: full"), std::string::npos) << log;
  EXPECT_NE(log.find("handshake: resumed"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Suites, OpenSslPeers,
    testing::Combine(testing::Values(OpenSslSuite{11, "AES128-SHA", false}, OpenSslSuite{109, "SEED-SHA", true}),
                     testing::Bool()),
    [](const auto &i) {
      return std::string(std::get<0>(i.param).legacy ? "Seed" : "Aes128") +
             (std::get<1>(i.param) ? "WithClientCertificate" : "");
    });

// A client of today offers TLS 1.2 and signals secure renegotiation: the server answers with
// TLS 1.0 and an empty renegotiation_info, which the client needs to go on.
TEST(OpenSslVersionTest, CurrentClientIsAnsweredWithTls10) {
  TlsPki pki;
  ProbeServer server;
  ASSERT_TRUE(server.start(pki, 11, false, 1)) << server.process.output();
  ChildProcess client;
  ASSERT_TRUE(client.start({"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(server.port),
                            "-min_protocol", "TLSv1", "-cipher", "AES128-SHA:@SECLEVEL=0", "-CAfile", pki.caCert,
                            "-ign_eof"},
                           pki.dir + "/s_client.out", kRequest));
  int status = -1;
  ASSERT_TRUE(client.wait(kPeerSeconds, status));
  const std::string out = client.output();
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Protocol  : TLSv1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Secure Renegotiation IS supported"), std::string::npos) << out;
  EXPECT_NE(out.find("hello from vlt-ssl"), std::string::npos) << out;
}

class GnuTlsPeers : public testing::TestWithParam<std::tuple<GnuTlsSuite, bool>> {
 protected:
  TlsPki pki_;
};

bool privateNetworkAvailable() {
  return std::system("unshare -n sh -c 'ip link set lo up' >/dev/null 2>&1") == 0;
}

TEST_P(GnuTlsPeers, OurClientAgainstGnuTlsServer) {
  if (!privateNetworkAvailable()) GTEST_SKIP() << "no private network namespace (unshare -n) on this machine";
  const auto [suite, request] = GetParam();
  // In the namespace the port is ours alone.
  std::string serve = "gnutls-serv --http -p 4433 --priority '" + gnutlsPriority(suite) + "' --x509certfile '" +
                      pki_.serverCert + "' --x509keyfile '" + pki_.serverKey + "'";
  std::string probe = std::string("'") + kProbe + "' client 127.0.0.1 4433 --suites " + std::to_string(suite.option) +
                      " --ca '" + pki_.caCert + "' --reuse --send 'GET / HTTP/1.0\\r\\n\\r\\n' --expect '" +
                      suite.description + "'";
  if (request) {
    serve += " --require-client-cert --verify-client-cert --x509cafile '" + pki_.caCert + "'";
    probe += " --cert '" + pki_.clientCert + "' --key '" + pki_.clientKey + "'";
  }
  const std::string script = "ip link set lo up || exit 90\n" + serve + " > '" + pki_.dir +
                             "/gnutls-serv.out' 2>&1 &\n"
                             "server=$!\n"
                             "trap 'kill $server' EXIT\n"
                             "i=0\n"
                             "until grep -q listening '" + pki_.dir + "/gnutls-serv.out'; do\n"
                             "  i=$((i+1)); [ $i -gt 300 ] && exit 91; sleep 0.1\n"
                             "done\n" +
                             probe + "\n";
  ChildProcess run;
  ASSERT_TRUE(run.start({"unshare", "-n", "sh", "-c", script}, pki_.dir + "/namespace.out"));
  int status = -1;
  ASSERT_TRUE(run.wait(kPeerSeconds, status));
  const std::string out = run.output();
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("handshake: full"), std::string::npos) << out;
  EXPECT_NE(out.find("handshake: resumed"), std::string::npos) << out;
  EXPECT_EQ(countOf(out, std::string("<TD>") + suite.description + "</TD>"), 2) << out;
  if (request) {
    EXPECT_NE(out.find("Ommica Test Client"), std::string::npos) << out;
  }
}

TEST_P(GnuTlsPeers, GnuTlsClientAgainstOurServer) {
  const auto [suite, request] = GetParam();
  ProbeServer server;
  ASSERT_TRUE(server.start(pki_, suite.option, request, 2)) << server.process.output();
  ChildProcess client;
  std::vector<std::string> argv = {"gnutls-cli", "--priority", gnutlsPriority(suite), "--x509cafile", pki_.caCert,
                                   "--resume", "-p", std::to_string(server.port), "127.0.0.1"};
  if (request) argv.insert(argv.end(), {"--x509certfile", pki_.clientCert, "--x509keyfile", pki_.clientKey});
  ASSERT_TRUE(client.start(argv, pki_.dir + "/gnutls-cli.out", kRequest, false));
  int status = -1;
  ASSERT_TRUE(server.process.wait(kPeerSeconds, status));
  const std::string log = server.process.output();
  EXPECT_EQ(status, 0) << log;
  EXPECT_NE(log.find("handshake: resumed"), std::string::npos) << log;
  ASSERT_TRUE(client.waitForOutput("hello from vlt-ssl", kPeerSeconds)) << client.output();
  const std::string out = client.output();
  EXPECT_NE(out.find(std::string("(TLS1.0-X.509)-(RSA)-(") + suite.description + ")-(" + suite.mac + ")"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("This is a resumed session"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Suites, GnuTlsPeers,
    testing::Combine(testing::Values(GnuTlsSuite{10, "3DES-CBC", "SHA1", "3DES-CBC"},
                                     GnuTlsSuite{5, "ARCFOUR-128", "SHA1", "ARCFOUR-128"},
                                     GnuTlsSuite{4, "ARCFOUR-128", "MD5", "ARCFOUR-128"}),
                     testing::Bool()),
    [](const auto &i) {
      return std::string("Option") + std::to_string(std::get<0>(i.param).option) +
             (std::get<1>(i.param) ? "WithClientCertificate" : "");
    });

}  // namespace
