// The Windows edition's SSL client, the vlt-ssl probe under Wine, against OpenSSL's s_server and
// GnuTLS's gnutls-serv running on the Linux host across loopback: TLS 1.0, each suite with and
// without a client certificate request, each resuming its session on a second connection.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host_process.h"
#include "host_shell.h"
#include "tls_pki.h"

namespace {

using omk::test::HostProcess;
using omk::test::TlsPki;

constexpr double kPeerSeconds = 60;

struct ProbeRun {
  int status = -1;
  std::string output;
};

// The probe as a client of 127.0.0.1:port (through the command interpreter, as a Windows program).
ProbeRun runProbe(int port, int suite, const TlsPki &pki, bool withCertificate, const std::string &expect) {
  std::string command = "\"" + omk::test::wineName(VLT_SSL_PROGRAM) + "\" client 127.0.0.1 " + std::to_string(port) +
                        " --suites " + std::to_string(suite) + " --ca \"" + pki.caCert +
                        "\" --reuse --send \"GET / HTTP/1.0\\r\\n\\r\\n\" --expect \"" + expect + "\"";
  if (withCertificate) command += " --cert \"" + pki.clientCert + "\" --key \"" + pki.clientKey + "\"";
  ProbeRun run;
  // cmd /c takes the outer quotes off the whole line, which keeps the quotes inside.
  FILE *pipe = _popen(("\"" + command + " 2>&1\"").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
  run.status = _pclose(pipe);
  return run;
}

int countOf(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

void expectBothHandshakes(const ProbeRun &run) {
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("handshake: full"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("handshake: resumed"), std::string::npos) << run.output;
}

TEST(WindowsClientPeers, OpenSslServer) {
  const struct {
    int option;
    const char *cipher;  // OpenSSL's name
    const char *providers;
  } suites[] = {{11, "AES128-SHA", ""}, {109, "SEED-SHA", " -provider legacy -provider default"}};
  TlsPki pki;
  for (const auto &suite : suites) {
    for (bool request : {false, true}) {
      SCOPED_TRACE(std::string(suite.cipher) + (request ? " with a client certificate" : ""));
      std::string serve = "openssl s_server -accept 127.0.0.1:0 -cert '" + pki.serverCert + "' -key '" +
                          pki.serverKey + "' -tls1 -cipher '" + suite.cipher + ":@SECLEVEL=0' -www" + suite.providers;
      if (request) serve += " -Verify 1 -CAfile '" + pki.caCert + "'";
      HostProcess server(serve, pki.dir + "/s_server.out");
      const int port = omk::test::announcedPort(server, kPeerSeconds);
      ASSERT_NE(port, 0) << server.output();
      const ProbeRun run = runProbe(port, suite.option, pki, request, std::string("Cipher is ") + suite.cipher);
      expectBothHandshakes(run);
      EXPECT_NE(run.output.find(std::string("Reused, SSLv3, Cipher is ") + suite.cipher), std::string::npos)
          << run.output;
      EXPECT_NE(run.output.find("Protocol  : TLSv1\n"), std::string::npos) << run.output;
      if (request) EXPECT_NE(run.output.find("Ommica Test Client"), std::string::npos) << run.output;
    }
  }
}

TEST(WindowsClientPeers, GnuTlsServer) {
  const struct {
    int option;
    const char *cipher, *mac;  // GnuTLS priority elements
  } suites[] = {{10, "3DES-CBC", "SHA1"}, {5, "ARCFOUR-128", "SHA1"}, {4, "ARCFOUR-128", "MD5"}};
  TlsPki pki;
  for (const auto &suite : suites) {
    for (bool request : {false, true}) {
      SCOPED_TRACE(std::string(suite.cipher) + "-" + suite.mac + (request ? " with a client certificate" : ""));
      // gnutls-serv cannot pick its own port: one free a moment ago.
      const int port = omk::test::freeHostPort();
      ASSERT_NE(port, 0);
      std::string serve = "gnutls-serv --http -p " + std::to_string(port) +
                          " --priority 'NORMAL:-VERS-ALL:+VERS-TLS1.0:-KX-ALL:+RSA:-CIPHER-ALL:+" + suite.cipher +
                          ":-MAC-ALL:+" + suite.mac + "' --x509certfile '" + pki.serverCert + "' --x509keyfile '" +
                          pki.serverKey + "'";
      if (request) serve += " --require-client-cert --verify-client-cert --x509cafile '" + pki.caCert + "'";
      HostProcess server(serve, pki.dir + "/gnutls-serv.out");
      ASSERT_TRUE(server.waitFor("listening", kPeerSeconds)) << server.output();
      const ProbeRun run = runProbe(port, suite.option, pki, request, suite.cipher);
      expectBothHandshakes(run);
      EXPECT_EQ(countOf(run.output, std::string("<TD>") + suite.cipher + "</TD>"), 2) << run.output;
      if (request) EXPECT_NE(run.output.find("Ommica Test Client"), std::string::npos) << run.output;
    }
  }
}

}  // namespace
