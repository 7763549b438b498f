// omk-relay as a process: the certificate, the service with real sealed requests, what it keeps
// on disk, and how it starts.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>

#include "RelayResult.h"
#include "child_process.h"
#include "relay_client.h"
#include "relay_process.h"

namespace {

using namespace relaytest;
using namespace omk::relay;
using omk::test::RelayProcess;

// Reads in binary so that the bytes compare exactly; a file that cannot be opened gives an empty
// string.
std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(RelayServer, ServesItsCertificateAsPemUnderEveryExtensionAndTheBase) {
  // The base path goes before the certificate and service paths but not before /healthz, which is
  // asked for without it below.
  RelayProcess relay({}, "base-path = /relay\n");
  ASSERT_TRUE(relay.running()) << relay.log();
  const HttpReply plainPath = get(relay.port(), "/relay/OMKServerCertificate");
  ASSERT_EQ(200, plainPath.status);
  EXPECT_EQ(readFile(relayPkiFile("relay.pem")), plainPath.body);  // openssl wrote it: PEM, LF
  EXPECT_EQ(std::string::npos, plainPath.body.find('\r'));
  EXPECT_NE(std::string::npos, plainPath.head.find("Content-Length: " + std::to_string(plainPath.body.size())));
  EXPECT_EQ(plainPath.body, get(relay.port(), "/relay/OMKServerCertificate.jsp").body);
  EXPECT_EQ(404, get(relay.port(), "/OMKServerCertificate").status);
  EXPECT_EQ(405, post(relay.port(), "/relay/OMKServerCertificate", "x").status);
  const HttpReply health = get(relay.port(), "/healthz");
  EXPECT_EQ(200, health.status);
  EXPECT_EQ("ok\n", health.body);

  // download() has no base path, so the pickup is sent by hand. Not found is a sealed result, so
  // getting it proves that sealing, posting and opening all work beneath /relay.
  OMKMessage message(5);
  message.setText(0, "3");
  message.setText(2, hashCodeOf("123456789012"));
  EXPECT_EQ(kResultNotFound, send(relay.port(), message, "/relay").result);
}

TEST(RelayServer, UploadThenOneDownloadGetsTheCertificate) {
  RelayProcess relay;
  ASSERT_TRUE(relay.running()) << relay.log();
  const std::string hashCode = hashCodeOf("482915630174");
  const Bytes pkcs12 = randomBytes(4000);
  const Outcome stored = upload(relay.port(), hashCode, pkcs12, signText(signTextOf(kSignerName)));
  ASSERT_EQ(200, stored.status);
  EXPECT_EQ(0, stored.result) << stored.message;
  EXPECT_EQ("", stored.message);

  // This upload carries other bytes. When the pickup below returns pkcs12, that also proves the
  // refused upload did not overwrite the stored item.
  const Outcome again = upload(relay.port(), hashCode, randomBytes(10), signText(signTextOf(kSignerName)));
  EXPECT_EQ(kResultCodeInUse, again.result);
  EXPECT_EQ(resultMessage(kResultCodeInUse), again.message);

  // Lower-case digits name the same code.
  std::string lower = hashCode;
  for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const Outcome fetched = download(relay.port(), lower);
  EXPECT_EQ(0, fetched.result) << fetched.message;
  EXPECT_EQ(pkcs12, fetched.pkcs12);
  // Asked for in upper case after the pickup in lower case: both spellings lead to the same item,
  // and the pickup has removed it.
  const Outcome second = download(relay.port(), hashCode);
  EXPECT_EQ(kResultNotFound, second.result);
  EXPECT_TRUE(second.pkcs12.empty());

  // The store holds neither the code's hash nor the certificate; the log names neither.
  for (const auto &entry : std::filesystem::directory_iterator(relay.dataDir())) {
    const std::string bytes = readFile(entry.path());
    EXPECT_EQ(std::string::npos, bytes.find(hashCode)) << entry.path();
    // The first 32 random bytes are enough: a match by chance is out of the question, and a short
    // piece is likelier to lie in one place where a store splits a long value over pages.
    EXPECT_EQ(std::string::npos, bytes.find(std::string(pkcs12.begin(), pkcs12.begin() + 32))) << entry.path();
  }
  EXPECT_EQ(std::string::npos, relay.log().find(hashCode));
  EXPECT_NE(std::string::npos, relay.log().find(" 127.0.0.1 download 0 ")) << relay.log();
}

TEST(RelayServer, RefusedRequestsGetSealedResultCodes) {
  RelayProcess relay;
  ASSERT_TRUE(relay.running()) << relay.log();
  const Bytes good = signText(signTextOf(kSignerName));
  std::vector<uint8_t> changed = good;
  changed[changed.size() - 3] ^= 1;
  // Each row spoils one part of the request. The two signer rows come at the mismatch from both
  // sides: in one the root signs a text that names kSignerName, in the other the right credential
  // signs a text that names someone else. A hash has 64 digits, so substr(1) leaves 63 and an
  // added 0 makes 65.
  const struct {
    const char *name;
    const char *type;
    std::string hashCode;
    Bytes pkcs12, signedData;
    int result;
  } cases[] = {
      {"signature does not verify", "0", hashCodeOf("1"), randomBytes(100), changed, kResultBadSignature},
      {"no signature", "0", hashCodeOf("2"), randomBytes(100), {}, kResultBadSignature},
      {"signature not PKCS#7", "0", hashCodeOf("3"), randomBytes(100), randomBytes(100), kResultBadSignature},
      {"signer is not the named one", "0", hashCodeOf("4"), randomBytes(100), signText(signTextOf(kSignerName), true),
       kResultSignerMismatch},
      {"text names someone else", "0", hashCodeOf("5"), randomBytes(100), signText(signTextOf("cn=other,o=Ommica Development")),
       kResultSignerMismatch},
      {"no certificate", "0", hashCodeOf("6"), {}, good, kResultNoCertificate},
      {"certificate over its limit", "0", hashCodeOf("7"), randomBytes(60000), good, kResultFieldTooLarge},
      {"hash code of 63 digits", "0", hashCodeOf("8").substr(1), randomBytes(100), good, kResultBadHashCode},
      {"hash code not hexadecimal", "3", std::string(63, 'A') + "G", {}, {}, kResultBadHashCode},
      {"hash code of 65 digits", "3", hashCodeOf("9") + "0", {}, {}, kResultBadHashCode},
      {"unknown type", "1", hashCodeOf("10"), {}, {}, kResultUnknownType},
      {"type with a blank", "3 ", hashCodeOf("11"), {}, {}, kResultUnknownType},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    OMKMessage message(5);
    message.setText(0, c.type);
    message.setText(2, c.hashCode);
    message.setBytes(3, std::span<const uint8_t>(c.pkcs12));
    message.setBytes(4, std::span<const uint8_t>(c.signedData));
    const Outcome outcome = send(relay.port(), message);
    // HTTP 200 although the request is refused: the envelope could be opened, so the verdict
    // travels sealed, as a result code with its message.
    EXPECT_EQ(200, outcome.status);
    EXPECT_EQ(c.result, outcome.result);
    EXPECT_EQ(resultMessage(c.result), outcome.message);
  }
  // None of them stored anything.
  for (const char *code : {"1", "4", "5", "6", "7"}) EXPECT_EQ(kResultNotFound, download(relay.port(), hashCodeOf(code)).result);
}

TEST(RelayServer, PipelinedRequestsAreAllAnswered) {
  RelayProcess relay;
  ASSERT_TRUE(relay.running()) << relay.log();
  const std::string getCertificate = "GET /OMKServerCertificate HTTP/1.1\r\nHost: x\r\n\r\n";
  // Content-Length is exactly the five bytes of hello. The relay answers 400 but must still step
  // over the body, or the next request would be read from the wrong byte.
  const std::string postService = "POST /OMKService HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello";
  // HTTP/1.1 keeps a connection open by default, and rawExchange reads until the relay closes it.
  // Only this request asks for the close, so it has to come last in each row.
  const std::string lastHealth = "GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  const struct {
    const char *name;
    std::string requests;
    std::vector<int> statuses;
  } cases[] = {
      {"GET, GET", getCertificate + lastHealth, {200, 200}},
      {"GET, POST, GET", getCertificate + postService + lastHealth, {200, 400, 200}},
      {"unknown path, GET", "GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n" + lastHealth, {404, 200}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const HttpReply reply = rawExchange(relay.port(), c.requests);
    // rawExchange splits the first head from what follows, so the later answers lie in body;
    // joining the two gives the whole stream again.
    const std::string all = reply.head + "\r\n\r\n" + reply.body;
    std::vector<int> statuses;
    // "HTTP/1.1 " is nine characters long, so at + 9 is the status code, and atoi stops at the
    // blank after it: "HTTP/1.1 404 ..." gives 404. Comparing the whole list checks both the
    // number and the order of the answers.
    for (size_t at = all.find("HTTP/1.1 "); at != std::string::npos; at = all.find("HTTP/1.1 ", at + 1))
      statuses.push_back(std::atoi(all.c_str() + at + 9));
    EXPECT_EQ(c.statuses, statuses) << all.substr(0, 2000);
  }
}

TEST(RelayServer, StartsOnlyWithAUsableCredentialAndPepper) {
  {
    RelayProcess relay({"--frobnicate"});
    EXPECT_FALSE(relay.running());
    EXPECT_NE(std::string::npos, relay.log().find("unknown option")) << relay.log();
  }
  {
    // The root's certificate with the relay's key: they do not belong together.
    RelayProcess relay({}, "certificate = " + relayPkiFile("root.pem") + "\n");
    EXPECT_FALSE(relay.running());
    EXPECT_NE(std::string::npos, relay.log().find("does not belong")) << relay.log();
  }
  RelayProcess relay;
  ASSERT_TRUE(relay.running()) << relay.log();
  // The relay has just started with this pepper, so the read permission added below is all that
  // differs at the restart. One bit for other users is enough to refuse.
  relay.stop(SIGTERM);
  std::filesystem::permissions(relay.dataDir() + "/relay.pepper", std::filesystem::perms::others_read,
                               std::filesystem::perm_options::add);
  EXPECT_FALSE(relay.restart());
  EXPECT_NE(std::string::npos, relay.log().find("open to its group or other users")) << relay.log();
}

TEST(RelayServer, HelpAndVersion) {
  for (const char *option : {"--help", "--version"}) {
    omk::test::ChildProcess program;
    // The process id keeps test programs that run at the same time from sharing the file.
    const std::string out = std::filesystem::temp_directory_path() / ("omk-relay-" + std::to_string(::getpid()) + ".out");
    ASSERT_TRUE(program.start({RelayProcess::program(), option}, out));
    int status = -1;
    ASSERT_TRUE(program.wait(30, status));
    EXPECT_EQ(0, status);
    EXPECT_NE(std::string::npos, program.output().find("omk-relay")) << program.output();
    std::filesystem::remove(out);
  }
}

}  // namespace
