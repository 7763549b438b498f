// What the relay does with requests that are broken, oversized, slow or repeated, and HTTPS for
// the old client.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <thread>

#include "OMKSecureEnvelope.h"
#include "OMKWireForm.h"
#include "RelayResult.h"
#include "child_process.h"
#include "relay_client.h"
#include "relay_process.h"

namespace {

using namespace relaytest;
using namespace omk::relay;
using omk::test::RelayProcess;

// Sizes the buffer for what EVP_EncodeBlock writes: four characters for each started group of
// three bytes, and a closing NUL. For 32 bytes that is 4 * 11 + 1 = 45; the call returns 44, the
// length without the NUL, and the resize drops it.
std::string base64(const Bytes &bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  out.resize(static_cast<size_t>(
      EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()), bytes.data(), static_cast<int>(bytes.size()))));
  return out;
}

// The three parts of a download request sealed for the relay.
std::array<std::string, 3> sealedParts(uint16_t port) {
  OMKSecureEnvelope envelope(get(port, "/OMKServerCertificate").body);
  OMKMessage message(5);
  // Type 3 is a pickup, and field 2 names a code that was not stored. The sealed answer is then a
  // refusal, but its HTTP status is still 200, which is what the malformed-request test compares
  // with.
  message.setText(0, "3");
  message.setText(2, hashCodeOf("0"));
  std::string sealed;
  EXPECT_EQ(0, envelope.seal(message, sealed));
  // The parts are views into sealed, which ends with this function, so the caller gets copies.
  std::array<std::string_view, 3> parts;
  EXPECT_TRUE(omk::wire::splitSealed(sealed, parts));
  return {std::string(parts[0]), std::string(parts[1]), std::string(parts[2])};
}

TEST(RelayLimits, MalformedRequestsGetHttp400AndNoEnvelope) {
  RelayProcess relay;
  ASSERT_TRUE(relay.running()) << relay.log();
  const auto [key, payload, check] = sealedParts(relay.port());
  // Each body starts from the same good parts and spoils one thing, so a row fails for the reason
  // it names. In the last row %3B stands for the semicolon: the relay has to take the body as it
  // is, without decoding it.
  const struct {
    const char *name;
    std::string body;
  } cases[] = {
      {"not form data", "hello"},
      {"no data=", "info=" + key + ";" + payload + ";" + check},
      {"empty body", ""},
      {"bad Base64", "data=!!!!;" + payload + ";" + check},
      {"bad Base64 payload", "data=" + key + ";" + payload.substr(1) + ";" + check},
      {"two parts", "data=" + key + ";" + payload},
      {"four parts", "data=" + key + ";" + payload + ";" + check + ";x"},
      {"key field that does not decrypt", "data=" + base64(randomBytes(256)) + ";" + payload + ";" + check},
      {"wrong check field", "data=" + key + ";" + payload + ";" + base64(randomBytes(32))},
      {"check with a line break", "data=" + key + ";" + payload + ";" + check + "\n"},
      {"percent-encoded", "data=" + key + "%3B" + payload + "%3B" + check},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const HttpReply reply = post(relay.port(), "/OMKService", c.body);
    EXPECT_EQ(400, reply.status);
    EXPECT_EQ("bad request", reply.body);
  }
  // The untouched parts still make a request the relay answers.
  EXPECT_EQ(200, post(relay.port(), "/OMKService", "data=" + key + ";" + payload + ";" + check).status);
  EXPECT_EQ(405, get(relay.port(), "/OMKService").status);
  EXPECT_EQ(200, get(relay.port(), "/healthz").status);
}

TEST(RelayLimits, OversizedAndSlowRequestsEndWithoutHarm) {
  // The slow request below sends a byte each second, so the idle timeout of 3 is not reached
  // between bytes; what has to end it is the request time of 2.
  RelayProcess relay({}, "request-time = 2\nidle-timeout = 3\n");
  ASSERT_TRUE(relay.running()) << relay.log();
  // Over 256 KiB: refused on its Content-Length before a byte of the body is read.
  const HttpReply big = post(relay.port(), "/OMKService", "data=" + std::string(300 * 1024, 'A'));
  EXPECT_EQ(413, big.status);
  // Announced small, sent chunked past the limit: the connection ends without an answer.
  std::string chunked = "POST /OMKService HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  // 1000 is the chunk size in hexadecimal, 4096 bytes. Eighty chunks make 327,680 bytes against a
  // limit of 262,144, which the 65th chunk passes. No Content-Length announces this, so it shows
  // only as the bytes are counted.
  for (int i = 0; i < 80; ++i) chunked += "1000\r\n" + std::string(0x1000, 'A') + "\r\n";
  // The empty chunk closes the body properly, so a missing answer comes from the limit and not
  // from a request left incomplete.
  chunked += "0\r\n\r\n";
  EXPECT_EQ(0, rawExchange(relay.port(), chunked).status);
  // A head larger than the connection's memory.
  const HttpReply header = rawExchange(
      relay.port(), "GET /healthz HTTP/1.1\r\nHost: x\r\nX-Filler: " + std::string(64 * 1024, 'a') + "\r\n\r\n");
  EXPECT_TRUE(header.status == 0 || header.status >= 400) << header.status;

  // One byte a second: cut off once the request time is spent.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(relay.port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address));
  // The loop below sends at most 30 of these 100 bytes, so the request cannot complete on its own.
  const std::string head = "POST /OMKService HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n";
  // MSG_NOSIGNAL matters here and in the loop: a send on a connection the relay has closed would
  // otherwise raise SIGPIPE and end the test program.
  ASSERT_EQ(static_cast<ssize_t>(head.size()), ::send(fd, head.data(), head.size(), MSG_NOSIGNAL));
  const auto start = std::chrono::steady_clock::now();
  bool cut = false;
  for (int i = 0; i < 30 && !cut; ++i) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // The cut shows in one of two ways: a send fails once the relay's reset has arrived, or recv
    // returns 0 after an orderly close. While the connection is open and silent, the non-blocking
    // recv returns -1 and the loop goes on; if an answer is waiting, each round takes one byte of
    // it.
    cut = ::send(fd, "d", 1, MSG_NOSIGNAL) != 1;
    char ignored;
    if (!cut && ::recv(fd, &ignored, 1, MSG_DONTWAIT) == 0) cut = true;
  }
  ::close(fd);
  EXPECT_TRUE(cut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));

  EXPECT_EQ(200, get(relay.port(), "/healthz").status);
  EXPECT_NE(std::string::npos, relay.log().find(" service 413 ")) << relay.log();
  EXPECT_NE(std::string::npos, relay.log().find(" service 408 ")) << relay.log();
}

TEST(RelayLimits, FailedPickupsFromOneAddressAreLimited) {
  // Three not-found pickups spend the burst of 3, and one failure a minute is too slow a rate to
  // make room for the fourth request. Each pickup asks for another code, so the failures count for
  // the address and not for a code.
  RelayProcess relay({}, "failures-per-minute = 1\nfailure-burst = 3\n");
  ASSERT_TRUE(relay.running()) << relay.log();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(kResultNotFound, download(relay.port(), hashCodeOf(std::to_string(i))).result);
  // Over the budget, a request is refused before the relay spends its key on it: no envelope.
  const Outcome limited = download(relay.port(), hashCodeOf("3"));
  EXPECT_EQ(429, limited.status);
  EXPECT_EQ(-1, limited.result);
  // Uploads would test codes as well as downloads do.
  EXPECT_EQ(429, upload(relay.port(), hashCodeOf("4"), randomBytes(10), signText(signTextOf(kSignerName))).status);
  // This body would get 400 if the relay looked at it; 429 shows that the budget is checked first.
  const HttpReply raw = post(relay.port(), "/OMKService", "data=not;even;sealed");
  EXPECT_EQ(429, raw.status);
  EXPECT_NE(std::string::npos, raw.head.find("Retry-After: ")) << raw.head;
  // One line per request: time, address, kind, result, milliseconds.
  const std::string log = relay.log();
  // The three pickups are logged as downloads that found nothing. A request over the budget is not
  // opened, so its kind is unknown and its line says service.
  EXPECT_NE(std::string::npos, log.find(" 127.0.0.1 download 470008 ")) << log;
  EXPECT_NE(std::string::npos, log.find(" 127.0.0.1 service 470009 ")) << log;
  EXPECT_EQ(std::string::npos, log.find(hashCodeOf("3")));
}

TEST(RelayLimits, StoredUploadsPerAddressAreLimited) {
  // Unlike the failure limit, this one is applied after the request is opened: the third upload
  // gets a sealed result code with its message, not HTTP 429.
  RelayProcess relay({}, "uploads-per-minute = 1\nupload-burst = 2\n");
  ASSERT_TRUE(relay.running()) << relay.log();
  const Bytes signedData = signText(signTextOf(kSignerName));
  EXPECT_EQ(0, upload(relay.port(), hashCodeOf("u1"), randomBytes(100), signedData).result);
  EXPECT_EQ(0, upload(relay.port(), hashCodeOf("u2"), randomBytes(100), signedData).result);
  const Outcome third = upload(relay.port(), hashCodeOf("u3"), randomBytes(100), signedData);
  EXPECT_EQ(kResultTooManyUploads, third.result);
  EXPECT_EQ(resultMessage(kResultTooManyUploads), third.message);
  // Pickups are not uploads; another address has its own budget.
  EXPECT_EQ(0, download(relay.port(), hashCodeOf("u1")).result);
  // upload() takes no source address, so the request is built by hand: type 0, the code in field
  // 2, the PKCS#12 in field 3, the signed data in field 4. Its code is the one just refused, and a
  // result of 0 rather than code in use shows that the refusal stored nothing.
  OMKMessage message(5);
  message.setText(0, "0");
  message.setText(2, hashCodeOf("u3"));
  const Bytes pkcs12 = randomBytes(100);
  message.setBytes(3, std::span<const uint8_t>(pkcs12));
  message.setBytes(4, std::span<const uint8_t>(signedData));
  EXPECT_EQ(0, send(relay.port(), message, "", {"127.0.0.2", ""}).result);
}

TEST(RelayLimits, HttpsServesTheOldClientsSuitesUnderTls10) {
  RelayProcess relay({}, "tls-certificate = " + relayPkiFile("relay.pem") + "\ntls-key = " + relayPkiFile("relay.key") + "\n");
  ASSERT_TRUE(relay.running()) << relay.log();
  ASSERT_NE(std::string::npos, relay.log().find("https://"));
  const char *build = std::getenv("OMK_BINARY_DIR");
  const std::string probe = std::string(build != nullptr ? build : ".") + "/tools/vlt-ssl/vlt-ssl";
  // The library's option bytes 10 and 11: TLS_RSA_WITH_3DES_EDE_CBC_SHA and
  // TLS_RSA_WITH_AES_128_CBC_SHA, the only suites the client offers.
  for (const char *suite : {"10", "11"}) {
    SCOPED_TRACE(suite);
    omk::test::ChildProcess client;
    const std::string out = relay.dataDir() + "/vlt-ssl-" + suite + ".out";
    ASSERT_TRUE(client.start({probe, "client", "127.0.0.1", std::to_string(relay.port()), "--version", "tls1", "--suites",
                              suite, "--ca", relayPkiFile("root.pem"), "--send",
                              "GET /OMKServerCertificate.jsp HTTP/1.0\\r\\n\\r\\n", "--expect", "BEGIN CERTIFICATE"},
                             out));
    int status = -1;
    ASSERT_TRUE(client.wait(60, status));
    EXPECT_EQ(0, status) << client.output();
  }
  // 3DES only where the old client needs it, under TLS 1.0; a real peer of another library.
  const struct {
    const char *version, *cipher;
    // Whether the handshake is to complete. TLS 1.2 succeeds with AES in the last row, so its 3DES
    // row fails because of the cipher and not the version.
    bool completes;
  } peers[] = {
      {"TLS1.0", "3DES-CBC", true},
      {"TLS1.1", "3DES-CBC", false},
      {"TLS1.2", "3DES-CBC", false},
      {"TLS1.2", "AES-128-CBC", true},
  };
  for (const auto &p : peers) {
    SCOPED_TRACE(std::string(p.version) + " " + p.cipher);
    omk::test::ChildProcess client;
    const std::string out = relay.dataDir() + "/gnutls-cli-" + p.version + p.cipher + ".out";
    // NONE clears the defaults of GnuTLS, so the peer offers exactly one version and one cipher,
    // and the outcome belongs to that pair. --insecure lets it go on with a certificate it cannot
    // verify.
    ASSERT_TRUE(client.start({"gnutls-cli", "--insecure", "-p", std::to_string(relay.port()), "127.0.0.1", "--priority",
                              std::string("NONE:+VERS-") + p.version + ":+" + p.cipher +
                                  ":+SHA1:+RSA:+COMP-NULL:+SIGN-ALL:+CURVE-ALL:%COMPAT"},
                             out, "", true));
    int status = -1;
    ASSERT_TRUE(client.wait(60, status));
    EXPECT_EQ(p.completes, client.output().find("Handshake was completed") != std::string::npos) << client.output();
  }
}

}  // namespace
