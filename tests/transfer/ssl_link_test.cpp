// The HTTPS link: the trace formats, the core's callback slots, and exchanges with openssl
// s_server at TLS 1.0 (each offered suite; a chain that reaches no trust anchor) and with a peer
// that answers in SSL 3.0.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "OMKInetConnection.h"
#include "OMKSSLTrace.h"
#include "OMKUtil.h"
#include "HttpsTrustAnchors.h"
#include "SSLCallbacks.h"
#include "SSLTrace.h"
#include "SSLTransport.h"
#include "child_process.h"
#include "log_lines.h"
#include "machine_profile.h"
#include "platform/sockets.h"
#include "tls_pki.h"

namespace {

using omk::test::ChildProcess;

// Everything the trace slots write while `run` runs.
std::string traced(const std::function<void()> &run) {
  // The stream is set only around run() and taken away before the file is read and closed, so no
  // later trace call writes into a closed file. Tests that compare the whole result therefore see
  // just what their own lambda traced.
  std::FILE *file = std::tmpfile();
  OMKSetSSLTraceStream(file);
  run();
  OMKSetSSLTraceStream(nullptr);
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[512];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  return text;
}

// A row holds 16 bytes at three columns each, so the hex part is 48 columns wide and a short row
// is padded to keep the text column in place: the second row has 4 bytes (12 columns) and 36
// spaces, the two-byte fragment below 6 columns and 42 spaces. Bytes 0x00 and 0x7F are not
// printable and show as dots.
TEST(SSLTrace, HexDumpAndRecordFormats) {
  std::vector<unsigned char> bytes(20);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(0x41 + i);
  bytes[1] = 0x00;
  bytes[2] = 0x7F;
  EXPECT_EQ(traced([&] { omk::transfer::traceHexdump(bytes.data(), 20); }),
            "   0000 - 41:00:7f:44:45:46:47:48:49:4a:4b:4c:4d:4e:4f:50:   A..DEFGHIJKLMNOP\n"
            "   0010 - 51:52:53:54:" + std::string(36, ' ') + "   QRST\n");
  // Version and length are passed as the raw two-byte fields of a record header, high byte first.
  // The call gives no separate count for the fragment, so its size has to agree with the length
  // field, here 2.
  const unsigned char version[2] = {3, 1};
  const unsigned char length[2] = {0, 2};
  const unsigned char fragment[2] = {0x01, 0x00};
  EXPECT_EQ(traced([&] { omk::transfer::traceRecord(0x15, version, length, fragment); }),
            "SSL_Record : CT(15) V(03:01) L(00:02)\n   0000 - 01:00:" + std::string(42, ' ') + "   ..\n");
  // The text must come out as it stands: a %s in it is not taken as a conversion, for which no
  // argument exists.
  EXPECT_EQ(traced([] { omk::transfer::tracePrint("ClientHello %s\n"); }), "ClientHello %s\n");
  // Off: nothing is written anywhere.
  OMKSetSSLTraceStream(nullptr);
  omk::transfer::tracePrint("nothing");
}

// The slots are called while the table is being initialized, in the order of its rows, and the
// loop only compares the stored results. They share one zeroed bin and one list. A null argument
// gives 39001 in each row that passes one; with its arguments present a slot answers -1, or 39141
// for the missing own certificate.
TEST(SSLCallbacks, SlotsWithoutOwnCertificateOrKey) {
  VLT_BIN bin{};
  VLT_BLIST *list = nullptr;
  unsigned char kind = 0;
  const struct {
    const char *name;
    int result;
    int expected;
  } cases[] = {
      {"verify without chain", omk::transfer::verifyCertificate(1, nullptr), 39001},
      {"own certificate", omk::transfer::getSelfCertificate(&kind, &list, nullptr), 39141},
      {"own certificate, no output", omk::transfer::getSelfCertificate(nullptr, &list, nullptr), 39001},
      {"signature", omk::transfer::computeSignature(&bin, 1, &bin), -1},
      {"signature, no digest", omk::transfer::computeSignature(&bin, 1, nullptr), 39001},
      {"verify signature, no certificate", omk::transfer::verifySignature(&bin, 1, &bin, 1, nullptr), 39001},
      {"verify signature for a key exchange", omk::transfer::verifySignature(&bin, 0, &bin, 1, &bin), -1},
      {"encrypt to another kind", omk::transfer::encryptMessage(&bin, 1, &bin, 5, &bin), -1},
      {"encrypt, no premaster", omk::transfer::encryptMessage(&bin, 1, nullptr, 1, &bin), 39001},
      {"encrypt to an undecodable certificate", omk::transfer::encryptMessage(&bin, 1, &bin, 1, &bin), -1},
      {"decrypt", omk::transfer::decryptMessage(&bin, 1, &bin), -1},
      {"decrypt, no input", omk::transfer::decryptMessage(&bin, 1, nullptr), 39001},
      {"CA names", omk::transfer::getCaDnList(&list), -1},
      {"CA names, no output", omk::transfer::getCaDnList(nullptr), 39001},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, c.expected);
  }
  // No slot may have put anything into the shared list, which is also why the test has nothing to
  // free.
  EXPECT_EQ(list, nullptr);
}

class HttpsExchange : public ::testing::Test {
 protected:
  void SetUp() override { OMKSetSSLTraceStream(nullptr); }

  // ommica.cfg of the profile; "SSLTrustAnchors" names the test authority when trusted.
  void configure(bool trustTestAuthority) {
    // Without the SSLTrustAnchors line the profile does not name the test authority, which is the
    // only difference between the accepted and the refused chain in the tests below. It has to be
    // written before the request is sent.
    std::string config = "LogLevel=1\n";
    if (trustTestAuthority) config += "SSLTrustAnchors=" + pki_.caCert + "\n";
    omk::test::configureLog(OMKUtil::getPrivatePath(), config);
  }

  // openssl s_server at TLS 1.0 with one suite, answering GET /answer with a whole HTTP response.
  int startServer(ChildProcess &server, const std::string &cipher) {
    // With -HTTP s_server sends the file as the entire response, so the status line and headers
    // must be in it; Content-Length 11 is the length of "hello https".
    std::ofstream(pki_.dir + "/answer", std::ios::binary) << "HTTP/1.0 200 ok\r\nContent-Length: 11\r\n\r\nhello https";
    // The cd makes /answer resolve to the file just written, and exec puts openssl in the place of
    // the shell, so the child process is the server itself. Port 0 lets the system choose a free
    // port, read back from the server's output. SECLEVEL=0 is needed because newer OpenSSL
    // releases refuse TLS 1.0 at their default security level.
    const std::string command = "cd '" + pki_.dir + "' && exec openssl s_server -accept 127.0.0.1:0 -cert '" +
                                pki_.serverCert + "' -key '" + pki_.serverKey + "' -tls1 -cipher '" + cipher +
                                ":@SECLEVEL=0' -HTTP";
    if (!server.start({"sh", "-c", command}, pki_.dir + "/s_server-" + cipher + ".out")) return 0;
    return omk::test::announcedPort(server, 60);
  }

  // Returns the status of the exchange, 0 on success. The body is copied out on failure too, so a
  // test can check that a refused peer delivered nothing.
  static int get(const std::string &url, std::string &body) {
    OMKInetRequest request(url, OMKInetRequest::kGet, OMKInetRequest::kTextHtml);
    OMKInetResponse response;
    const int status = OMKInetConnection(&request, &response).sendRequest();
    body = response.getBody();
    return status;
  }

  omk::test::MachineProfile machine_;
  // Outlives the ChildProcess local to a test, so the folder the server runs in and logs to exists
  // until that object is gone.
  omk::test::TlsPki pki_;
};

// (This host's OpenSSL has no 3DES suites; the offer of 0x000A is checked on the ClientHello below.)
TEST_F(HttpsExchange, TrustedServerAnswersOverTls10) {
  configure(true);
  ChildProcess server;
  // AES128-SHA is suite 0x002F, the second of the two the client offers.
  const int port = startServer(server, "AES128-SHA");
  ASSERT_NE(port, 0) << server.output();
  std::string body;
  const std::string trace = traced([&] { EXPECT_EQ(get("https://127.0.0.1:" + std::to_string(port) + "/answer", body), 0); });
  EXPECT_EQ(body, "hello https");
  // The record dump shows TLS 1.0 records.
  EXPECT_NE(trace.find("SSL_Record : CT(16) V(03:01)"), std::string::npos) << trace.substr(0, 2000);
}

TEST_F(HttpsExchange, ChainWithoutTrustAnchorIsRefused) {
  configure(false);
  ChildProcess server;
  const int port = startServer(server, "AES128-SHA");
  ASSERT_NE(port, 0) << server.output();
  std::string body;
  EXPECT_EQ(get("https://127.0.0.1:" + std::to_string(port) + "/answer", body), 39201);
  EXPECT_TRUE(body.empty());
}

TEST_F(HttpsExchange, ServerAnsweringInSsl3IsRefused) {
  configure(true);
  uint16_t port = 0;
  const int listener = platform::tcpListen("127.0.0.1", 0, &port);
  ASSERT_GE(listener, 0);
  std::vector<uint8_t> clientHello(4096);
  std::thread peer([listener, &clientHello] {
    const int s = platform::tcpAccept(listener, 30);
    if (s < 0) return;
    uint8_t hello[4096];
    const int n = platform::socketRecv(s, clientHello.data(), clientHello.size());
    clientHello.resize(n > 0 ? static_cast<size_t>(n) : 0);
    // ServerHello: version 3.0, a random, no session, suite 0x002F, compression null.
    std::vector<uint8_t> body = {0x03, 0x00};
    body.insert(body.end(), 32, 0x5A);
    body.insert(body.end(), {0x00, 0x00, 0x2F, 0x00});
    // The body is 2 + 32 + 4 = 38 bytes. The handshake header adds 4 (type 2 and a three-byte
    // length of 38), so the record length is 42. Both fit in the low length byte.
    std::vector<uint8_t> record = {0x16, 0x03, 0x00, 0x00, static_cast<uint8_t>(body.size() + 4), 0x02, 0x00, 0x00,
                                   static_cast<uint8_t>(body.size())};
    record.insert(record.end(), body.begin(), body.end());
    platform::socketSend(s, record.data(), record.size());
    // Holds the connection open until the client reacts or closes, so that it can read the
    // ServerHello first.
    platform::socketRecv(s, hello, sizeof hello);
    platform::socketClose(s);
  });
  std::string body;
  EXPECT_EQ(get("https://127.0.0.1:" + std::to_string(port) + "/answer", body), 39031);
  // The thread fills and resizes clientHello, so it may be read only after the join.
  peer.join();
  // The offer: TLS 1.0, no session, suites 0x000A then 0x002F, compression null only.
  ASSERT_GE(clientHello.size(), 52u);
  // The version follows the 5-byte record header and the 4-byte handshake header, at offset 9.
  EXPECT_EQ(std::vector<uint8_t>(clientHello.begin() + 9, clientHello.begin() + 11), (std::vector<uint8_t>{3, 1}));
  // The 32-byte random takes offsets 11 to 42. From 43 on come the session id length 0, the suite
  // list length 4, the two suites, and one compression method, null, ending at offset 51.
  EXPECT_EQ(std::vector<uint8_t>(clientHello.begin() + 43, clientHello.begin() + 52),
            (std::vector<uint8_t>{0x00, 0x00, 0x04, 0x00, 0x0A, 0x00, 0x2F, 0x01, 0x00}));
  platform::socketClose(listener);
}

TEST(HttpsTrustAnchors, ConfigurationSetting) {
  // The setting is found on a later line, and the blanks around the equals sign and the carriage
  // return are not part of the value. A commented line or a longer key that merely begins with the
  // name yields an empty string.
  EXPECT_EQ(omk::transfer::trustAnchorsSetting("LogLevel=1\nSSLTrustAnchors = C:\\anchors.pem\r\n"), "C:\\anchors.pem");
  EXPECT_EQ(omk::transfer::trustAnchorsSetting("#SSLTrustAnchors=C:\\x.pem\n"), "");
  EXPECT_EQ(omk::transfer::trustAnchorsSetting("SSLTrustAnchorsX=1\n"), "");
}

}  // namespace
