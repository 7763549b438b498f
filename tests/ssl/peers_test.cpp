// The vlt-ssl probe against real peers on loopback, in both roles, TLS 1.0: OpenSSL's s_server
// and s_client (suites 0x002F and 0x0096) and GnuTLS's gnutls-serv and gnutls-cli (0x000A, 0x0005,
// 0x0004), each with and without a client certificate request, each resuming its session on a
// second connection. gnutls-serv listens on every interface, so it runs in a private network
// namespace holding only loopback, together with the probe that talks to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "child_process.h"
#include "library_clients.h"
#include "tls_pki.h"

namespace {

using omk::test::ChildProcess;
using omk::test::TlsPki;

constexpr const char *kProbe = VLT_SSL_PROGRAM;
// Limit for each single wait on a child process. It must stay above the 30 seconds that the
// namespace script may spend waiting for gnutls-serv to listen.
constexpr double kPeerSeconds = 60;
// Real CR and LF bytes, handed over as a client's input. kResponse spells them as backslash
// escapes because it travels as a command-line argument.
constexpr const char *kRequest = "GET / HTTP/1.0\r\n\r\n";
constexpr const char *kResponse = "HTTP/1.0 200 OK\\r\\n\\r\\nhello from vlt-ssl";

// option is the number the probe's --suites takes, which need not equal the TLS suite code: 11
// selects 0x002F and 109 selects 0x0096.
struct OpenSslSuite {
  uint8_t option;
  const char *cipher;  // OpenSSL's name
  bool legacy;         // needs the legacy provider
};

// Cipher and MAC are separate because a priority string switches them separately; here option does
// match the suite code, such as 10 for 0x000A.
struct GnuTlsSuite {
  uint8_t option;
  const char *cipher;  // GnuTLS priority element
  const char *mac;
  const char *description;  // as gnutls reports the suite
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of its
// type; without it a failing case would be shown as raw bytes.
void PrintTo(const OpenSslSuite &s, std::ostream *os) { *os << s.cipher; }
void PrintTo(const GnuTlsSuite &s, std::ostream *os) { *os << s.cipher << "-" << s.mac; }

// Starts from NORMAL, then empties versions, key exchanges, ciphers and MACs and adds back one of
// each, which leaves a single suite to negotiate. For 3DES-CBC and SHA1 the string ends in
// "-CIPHER-ALL:+3DES-CBC:-MAC-ALL:+SHA1". The result is put between single quotes in shell
// commands, so it must not contain one.
std::string gnutlsPriority(const GnuTlsSuite &s) {
  return std::string("NORMAL:-VERS-ALL:+VERS-TLS1.0:-KX-ALL:+RSA:-CIPHER-ALL:+") + s.cipher + ":-MAC-ALL:+" + s.mac;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
int countOf(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

int announcedPort(const ChildProcess &server) { return omk::test::announcedPort(server, kPeerSeconds); }

// The probe as a server on a free loopback port.
struct ProbeServer {
  ChildProcess process;
  int port = 0;
  // Port 0 lets the system pick a free port, which announcedPort then learns. False means that the
  // process did not start or that no port was announced; in the second case its output usually
  // tells why, so callers print it. count must equal the number of connections the test makes,
  // because the tests afterwards wait for the server to exit by itself.
  bool start(const TlsPki &pki, uint8_t option, bool request, int count, const std::vector<std::string> &extra = {}) {
    const std::string portFile = pki.dir + "/probe.port";
    std::vector<std::string> argv = {kProbe, "server", "0", "--port-file", portFile, "--cert", pki.serverCert,
                                     "--key", pki.serverKey, "--suites", std::to_string(option), "--response",
                                     kResponse, "--count", std::to_string(count)};
    // The CA goes along with the request, for checking the certificate the client sends.
    if (request) argv.insert(argv.end(), {"--request-cert", "--ca", pki.caCert});
    argv.insert(argv.end(), extra.begin(), extra.end());
    if (!process.start(argv, pki.dir + "/probe-server.out")) return false;
    port = announcedPort(process);
    return port != 0;
  }
};

class OpenSslPeers : public testing::TestWithParam<std::tuple<OpenSslSuite, bool>> {
 protected:
  // SEED is in OpenSSL's legacy provider. Naming a provider stops the default one from loading by
  // itself, so both are named.
  std::vector<std::string> providers() const {
    if (!std::get<0>(GetParam()).legacy) return {};
    return {"-provider", "legacy", "-provider", "default"};
  }
  // The suffix lowers the security level to 0, without which OpenSSL 3 refuses TLS 1.0.
  std::string cipher() const { return std::string(std::get<0>(GetParam()).cipher) + ":@SECLEVEL=0"; }
  // GoogleTest builds a new fixture for each test, so each has its own certificates and its own
  // folder for output files.
  TlsPki pki_;
};

// The probe connects twice because of --reuse, and its output must show one full and one resumed
// handshake. With -www the server answers with a status page about the connection, so the checks
// on cipher, protocol and client certificate read the server's view as the probe printed it.
TEST_P(OpenSslPeers, OurClientAgainstOpenSslServer) {
  const auto [suite, request] = GetParam();
  ChildProcess server;
  std::vector<std::string> argv = {"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", pki_.serverCert,
                                   "-key", pki_.serverKey, "-tls1", "-cipher", cipher(), "-www"};
  // With a capital V the server insists on a client certificate; -verify would go on without one.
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
  // SSLv3 here is the protocol that first defined the suite, not the one negotiated; the Protocol
  // line checked next gives that.
  EXPECT_NE(out.find(std::string("Reused, SSLv3, Cipher is ") + suite.cipher), std::string::npos) << out;
  EXPECT_NE(out.find("Protocol  : TLSv1\n"), std::string::npos) << out;
  // OpenSSL inserts an empty record before each record in CBC mode: the probe read on past them.
  EXPECT_EQ(countOf(out, "and close_notify"), 2) << out;
  if (request) {
    EXPECT_NE(out.find("Client certificate"), std::string::npos) << out;
    EXPECT_NE(out.find("Ommica Test Client"), std::string::npos) << out;
  }
}

// One server process has to serve both rounds, since the session that the second round resumes
// must still be known to it. Round 0 writes the client's session to session.pem with -sess_out,
// and round 1 offers it again with -sess_in.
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
  // The server was started for two connections, so it ends by itself only after both rounds.
  ASSERT_TRUE(server.process.wait(kPeerSeconds, status));
  const std::string log = server.process.output();
  EXPECT_EQ(status, 0) << log;
  EXPECT_NE(log.find("handshake: full"), std::string::npos) << log;
  EXPECT_NE(log.find("handshake: resumed"), std::string::npos) << log;
}

// The server answers once the head's blank line is in, whether the client ends its lines with
// CR LF, bare LF, or a mix of both.
TEST(OpenSslHeads, OurServerAnswersEveryLineEnd) {
  TlsPki pki;
  // The first two end the head in one style, CR LF or LF; the last two switch style between the
  // header line and the blank line.
  for (const char *request : {"GET / HTTP/1.0\r\n\r\n", "GET / HTTP/1.0\n\n", "GET / HTTP/1.0\r\nHost: x\n\n",
                              "GET / HTTP/1.0\nHost: x\n\r\n"}) {
    // PrintToString shows CR and LF as escapes, which keeps the four cases apart in a failure
    // message.
    SCOPED_TRACE(testing::PrintToString(std::string(request)));
    ProbeServer server;
    // A new server for each request, with a count of 1, so its exit belongs to this request alone.
    ASSERT_TRUE(server.start(pki, 11, false, 1)) << server.process.output();
    ChildProcess client;
    ASSERT_TRUE(client.start({"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(server.port), "-tls1",
                              "-cipher", "AES128-SHA:@SECLEVEL=0", "-CAfile", pki.caCert, "-ign_eof", "-quiet"},
                             pki.dir + "/s_client.out", request));
    int status = -1;
    // If the blank line were missed, server and client would wait for each other, and this limit
    // is what ends the test.
    ASSERT_TRUE(client.wait(kPeerSeconds, status)) << "the server never answered";
    EXPECT_NE(client.output().find("hello from vlt-ssl"), std::string::npos) << client.output();
    ASSERT_TRUE(server.process.wait(kPeerSeconds, status));
    // The text stops before the byte count because that differs by case: 18 for the first request,
    // 16 for the second.
    EXPECT_NE(server.process.output().find("request: GET / HTTP/1.0 ("), std::string::npos) << server.process.output();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Suites, OpenSslPeers,
    testing::Combine(testing::Values(OpenSslSuite{11, "AES128-SHA", false}, OpenSslSuite{109, "SEED-SHA", true}),
                     testing::Bool()),
    [](const auto &i) {
      // Two suites with and without a certificate give four cases per test. The name depends on
      // legacy alone, so another suite needs a new rule here: GoogleTest rejects duplicate names.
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
  // -min_protocol lowers the floor and leaves the higher versions on offer, whereas -tls1 would
  // offer TLS 1.0 alone and leave the server nothing to negotiate down.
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

// Tries out what the script below needs: the right to create a network namespace, and ip to bring
// up its loopback, which starts down. Tests that depend on it are skipped when this fails.
bool privateNetworkAvailable() {
  return std::system("unshare -n sh -c 'ip link set lo up' >/dev/null 2>&1") == 0;
}

// Runs gnutls-serv (serve, listening on port 4433) and then the probe (probe) in a private network
// namespace: there the port is ours alone. The probe's exit status and output come back.
bool runBesideGnuTlsServer(const std::string &dir, const std::string &serve, const std::string &probe, int &status,
                           std::string &out) {
  // Exit 90 means loopback did not come up, and 91 that the server was not listening after 300
  // polls of 0.1 seconds, about 30 seconds. Otherwise the probe runs last, so its status becomes
  // the script's; the EXIT trap kills the server without changing it. dir stands between single
  // quotes and must not contain one.
  const std::string script = "ip link set lo up || exit 90\n" + serve + " > '" + dir +
                             "/gnutls-serv.out' 2>&1 &\n"
                             "server=$!\n"
                             "trap 'kill $server' EXIT\n"
                             "i=0\n"
                             "until grep -q listening '" + dir + "/gnutls-serv.out'; do\n"
                             "  i=$((i+1)); [ $i -gt 300 ] && exit 91; sleep 0.1\n"
                             "done\n" +
                             probe + "\n";
  ChildProcess run;
  if (!run.start({"unshare", "-n", "sh", "-c", script}, dir + "/namespace.out")) return false;
  // False covers both a failed start and a timeout, and status counts only when the result is
  // true. The output is copied after a timeout too, so that the caller can print it.
  const bool ended = run.wait(kPeerSeconds, status);
  out = run.output();
  return ended;
}

TEST_P(GnuTlsPeers, OurClientAgainstGnuTlsServer) {
  if (!privateNetworkAvailable()) GTEST_SKIP() << "no private network namespace (unshare -n) on this machine";
  const auto [suite, request] = GetParam();
  // In the namespace the port is ours alone.
  std::string serve = "gnutls-serv --http -p 4433 --priority '" + gnutlsPriority(suite) + "' --x509certfile '" +
                      pki_.serverCert + "' --x509keyfile '" + pki_.serverKey + "'";
  // The C++ escapes leave a backslash and a letter in the script, and the single quotes carry them
  // unchanged through the shell to the probe.
  std::string probe = std::string("'") + kProbe + "' client 127.0.0.1 4433 --suites " + std::to_string(suite.option) +
                      " --ca '" + pki_.caCert + "' --reuse --send 'GET / HTTP/1.0\\r\\n\\r\\n' --expect '" +
                      suite.description + "'";
  if (request) {
    // Without --require-client-cert the handshake could succeed with no certificate sent.
    serve += " --require-client-cert --verify-client-cert --x509cafile '" + pki_.caCert + "'";
    probe += " --cert '" + pki_.clientCert + "' --key '" + pki_.clientKey + "'";
  }
  int status = -1;
  std::string out;
  ASSERT_TRUE(runBesideGnuTlsServer(pki_.dir, serve, probe, status, out)) << out;
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("handshake: full"), std::string::npos) << out;
  EXPECT_NE(out.find("handshake: resumed"), std::string::npos) << out;
  // The server's page names the cipher in a table cell, so two hits mean that both the full and
  // the resumed connection were answered.
  EXPECT_EQ(countOf(out, std::string("<TD>") + suite.description + "</TD>"), 2) << out;
  if (request) {
    EXPECT_NE(out.find("Ommica Test Client"), std::string::npos) << out;
  }
}

// --resume makes gnutls-cli connect, leave and connect again with the saved session, which is why
// the server is started for two connections.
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
  // The server's exit is awaited first, as it marks the end of both connections. The client is
  // then judged by its output; its exit status is not looked at.
  ASSERT_TRUE(server.process.wait(kPeerSeconds, status));
  const std::string log = server.process.output();
  EXPECT_EQ(status, 0) << log;
  EXPECT_NE(log.find("handshake: resumed"), std::string::npos) << log;
  ASSERT_TRUE(client.waitForOutput("hello from vlt-ssl", kPeerSeconds)) << client.output();
  const std::string out = client.output();
  // For option 5 this looks for "(TLS1.0-X.509)-(RSA)-(ARCFOUR-128)-(SHA1)", which checks version,
  // key exchange, cipher and MAC in one go.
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
      // The option number makes the names unique, since options 5 and 4 share the cipher
      // ARCFOUR-128. It also avoids the hyphen, which GoogleTest does not allow in a test name.
      return std::string("Option") + std::to_string(std::get<0>(i.param).option) +
             (std::get<1>(i.param) ? "WithClientCertificate" : "");
    });

// A peer sends 16384 bytes of data per record, which protection makes longer than 16384 bytes. The
// probe traces the records it reads; the longest must be over 16384 bytes and its data all there.
size_t longestRecordRead(const std::string &trace) {
  // Matches only records read with content type 17 hexadecimal, which is application data, so long
  // handshake records do not count. The two groups are the high and low byte of the length.
  const std::regex record("Read  SSL_Record : CT\\(17\\) V\\(03:0[01]\\) L\\(([0-9A-F]{2}):([0-9A-F]{2})\\)");
  size_t longest = 0;
  for (std::sregex_iterator i(trace.begin(), trace.end(), record), end; i != end; ++i) {
    // The bytes are joined as text and read in base 16: L(40:20) becomes "4020", which is 16416.
    longest = std::max(longest, std::stoul((*i)[1].str() + (*i)[2].str(), nullptr, 16));
  }
  // A trace without a match gives 0, which fails the callers' comparison.
  return longest;
}

// Takes the first such line. Its callers run the probe without --reuse, so there is one connection
// to report; a missing line gives 0 and fails their checks.
size_t receivedBytes(const std::string &out) {
  std::smatch m;
  const std::regex received("received ([0-9]+) bytes");
  return std::regex_search(out, m, received) ? std::stoul(m[1]) : 0;
}

// A request whose head carries a long filler line.
std::string largeRequest(size_t filler) {
  // The fixed parts add 30 bytes to the filler: 102400 gives a request of 102430 bytes, which is
  // six full records and 4126 bytes more.
  return "GET / HTTP/1.0\r\nX-Filler: " + std::string(filler, 'f') + "\r\n\r\n";
}

// The most data a TLS record may carry. With AES128-SHA a full one takes 20 bytes of MAC and at
// least 12 of padding to reach a multiple of 16, so its length field reads 16416; a record over
// 16384 therefore proves that protection was added to a nearly full one.
constexpr size_t kFullRecord = 16384;

TEST(FullSizeRecordTest, OurClientReadsAFileFromOpenSslServer) {
  TlsPki pki;
  const size_t fileSize = 100 * 1024;
  // The newline makes up the last of the 102400 bytes. The stream is a temporary, so the file is
  // written and closed before the server starts.
  std::ofstream(pki.dir + "/large.txt") << std::string(fileSize - 1, 'x') << "\n";
  ChildProcess server;
  // -WWW serves files of the current folder.
  const std::string serve = "cd '" + pki.dir + "' && exec openssl s_server -accept 127.0.0.1:0 -cert '" +
                            pki.serverCert + "' -key '" + pki.serverKey + "' -tls1 -cipher 'AES128-SHA:@SECLEVEL=0' -WWW";
  // exec replaces the shell with openssl, so the process held by server is the TLS server itself
  // and not a shell around it.
  ASSERT_TRUE(server.start({"sh", "-c", serve}, pki.dir + "/s_server.out"));
  const int port = announcedPort(server);
  ASSERT_NE(port, 0) << server.output();
  ChildProcess client;
  ASSERT_TRUE(client.start({kProbe, "client", "127.0.0.1", std::to_string(port), "--suites", "11", "--trace", "4",
                            "--send", "GET /large.txt HTTP/1.0\\r\\n\\r\\n"},
                           pki.dir + "/probe.out"));
  int status = -1;
  ASSERT_TRUE(client.wait(kPeerSeconds, status));
  const std::string out = client.output();
  // A trace at this level is long, so a failure prints just the last 2000 characters; the min
  // keeps the start position from wrapping below zero when there are fewer.
  EXPECT_EQ(status, 0) << out.substr(out.size() - std::min<size_t>(out.size(), 2000));
  EXPECT_GT(longestRecordRead(out), kFullRecord);
  // Strictly more than the file, because the server puts an HTTP head before it.
  EXPECT_GT(receivedBytes(out), fileSize);
}

TEST(FullSizeRecordTest, OurClientReadsALargeAnswerFromGnuTlsServer) {
  if (!privateNetworkAvailable()) GTEST_SKIP() << "no private network namespace (unshare -n) on this machine";
  TlsPki pki;
  // gnutls-serv's page repeats the request's head, so a long head makes an answer over 16384 bytes.
  const std::string request = largeRequest(20000);
  std::string escaped;
  // Line ends become backslash escapes, as --send takes them; other characters pass unchanged. The
  // request holds no single quote, which would end the shell's quoting.
  for (char c : request) escaped += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
  const std::string serve = "gnutls-serv --http -p 4433 --priority '" +
                            gnutlsPriority(GnuTlsSuite{5, "ARCFOUR-128", "SHA1", "ARCFOUR-128"}) +
                            "' --x509certfile '" + pki.serverCert + "' --x509keyfile '" + pki.serverKey + "'";
  const std::string probe = std::string("'") + kProbe + "' client 127.0.0.1 4433 --suites 5 --trace 4 --send '" +
                            escaped + "'";
  int status = -1;
  std::string out;
  ASSERT_TRUE(runBesideGnuTlsServer(pki.dir, serve, probe, status, out));
  EXPECT_EQ(status, 0) << out.substr(out.size() - std::min<size_t>(out.size(), 2000));
  EXPECT_GT(longestRecordRead(out), kFullRecord);
  // The echoed head alone is over 20000 bytes, so an answer cut at the first record would fail
  // here.
  EXPECT_GT(receivedBytes(out), kFullRecord);
}

struct LibraryClientCase {
  const char *name;
  uint8_t option;
  // Gives both library clients one signature; the cipher or priority string is fixed inside each
  // lambda.
  std::function<omk::ssl::test::ClientResult(int port, const std::string &request)> send;
};

void PrintTo(const LibraryClientCase &c, std::ostream *os) { *os << c.name; }

class FullSizeRequestTest : public testing::TestWithParam<LibraryClientCase> {};

// The library client runs inside the test process and blocks until the server closes, while the
// server works in a process of its own. The server's trace then shows how long the records were.
TEST_P(FullSizeRequestTest, OurServerReadsTheRequest) {
  TlsPki pki;
  ProbeServer server;
  ASSERT_TRUE(server.start(pki, GetParam().option, false, 1, {"--trace", "4"})) << server.process.output();
  const std::string request = largeRequest(100 * 1024);
  const omk::ssl::test::ClientResult result = GetParam().send(server.port, request);
  EXPECT_TRUE(result.ok) << result.error;
  EXPECT_NE(result.answer.find("hello from vlt-ssl"), std::string::npos) << result.answer;
  int status = -1;
  ASSERT_TRUE(server.process.wait(kPeerSeconds, status));
  const std::string log = server.process.output();
  EXPECT_EQ(status, 0) << log.substr(log.size() - std::min<size_t>(log.size(), 2000));
  EXPECT_GT(longestRecordRead(log), kFullRecord);
  // The count must be the full 102430 bytes, so a loss at a record boundary would show even though
  // the request line and the answer look right.
  EXPECT_NE(log.find("request: GET / HTTP/1.0 (" + std::to_string(request.size()) + " bytes)"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Peers, FullSizeRequestTest,
    testing::Values(
        LibraryClientCase{"OpenSslAes128", 11,
                          [](int port, const std::string &request) {
                            // The plain suite name is enough, as openSslRequest adds the security
                            // level itself.
                            return omk::ssl::test::openSslRequest(port, "AES128-SHA", request);
                          }},
        LibraryClientCase{"GnuTls3Des", 10,
                          [](int port, const std::string &request) {
                            // A block cipher, so records carry padding up to a multiple of 8:
                            // 16384 bytes of data and 20 of MAC become at least 16408.
                            return omk::ssl::test::gnuTlsRequest(
                                port, gnutlsPriority(GnuTlsSuite{10, "3DES-CBC", "SHA1", "3DES-CBC"}), request);
                          }},
        LibraryClientCase{"GnuTlsRc4", 5,
                          [](int port, const std::string &request) {
                            // A stream cipher has no padding, so a full record comes to 16384 + 20
                            // = 16404 bytes.
                            return omk::ssl::test::gnuTlsRequest(
                                port, gnutlsPriority(GnuTlsSuite{5, "ARCFOUR-128", "SHA1", "ARCFOUR-128"}), request);
                          }}),
    [](const auto &i) { return std::string(i.param.name); });

}  // namespace
