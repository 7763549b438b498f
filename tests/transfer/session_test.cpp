// The upload and download sessions against a relay played by the test: a certificate goes up
// under a code and comes back, and each failure gives its code, its message and its log line.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "OMKErrorState.h"
#include "OMKICertificate.h"
#include "OMKIPCDownload.h"
#include "OMKIPCUpload.h"
#include "OMKPKCS12Password.h"
#include "OMKUtil.h"
#include "log_lines.h"
#include "machine_profile.h"
#include "omk/fixture.h"
#include "scripted_relay.h"

namespace {

using omk::test::ScriptedRelay;

const std::string kPkiDir = OMK_RELAY_PKI_DIR;
constexpr const char *kCode = "123456789012";
constexpr const char *kPassword = "a1234567!";

omk::fixture::CertificateSet userSet() {
  omk::fixture::Generator::Options options;
  const char *binary = std::getenv("OMK_BINARY_DIR");
  // Falls back to the system's temporary folder when the build folder is not given.
  options.keyCache = std::string(binary != nullptr ? binary : std::filesystem::temp_directory_path().string()) +
                     "/fixture-keys";
  // Static, so it is built on the first call and shared by the later ones in this process; only
  // the user options are made anew.
  static omk::fixture::Generator generator(options);
  omk::fixture::UserOptions user;
  user.password = kPassword;
  return generator.npkiUser(user);
}

// Loads all four parts, signature certificate and key first, then the km pair. A failed load is
// reported but does not stop the test, so the object comes back either way.
std::unique_ptr<OMKICertificate> load(const omk::fixture::CertificateSet &set) {
  auto certificate = std::make_unique<OMKICertificate>();
  EXPECT_EQ(certificate->initialize(set.signCertificate.data(), static_cast<int>(set.signCertificate.size()),
                                    set.signKey.data(), static_cast<int>(set.signKey.size()), set.kmCertificate.data(),
                                    static_cast<int>(set.kmCertificate.size()), set.kmKey.data(),
                                    static_cast<int>(set.kmKey.size())),
            0);
  return certificate;
}

// Works out the expected hash field apart from the code under test: SHA-256 over the digits as
// text, in uppercase hexadecimal. Each byte gives its high half first, so 0xA7 becomes "A7", and
// the whole is 64 characters.
std::string hashCodeOf(const std::string &code) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char *>(code.data()), code.size(), digest);
  static const char *kHex = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char b : digest) hex += {kHex[b >> 4], kHex[b & 15]};
  return hex;
}

std::vector<uint8_t> bytes(const std::span<const uint8_t> view) { return {view.begin(), view.end()}; }

// Lets one helper read any of the DER getters through a member pointer. A getter that leaves the
// pointer null gives an empty vector, which then fails the comparison instead of crashing.
std::vector<uint8_t> slot(OMKICertificate &certificate, int (OMKICertificate::*getter)(unsigned char **, unsigned int *)) {
  unsigned char *p = nullptr;
  unsigned int n = 0;
  (certificate.*getter)(&p, &n);
  return p == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(p, p + n);
}

// The PKCS#12 an uploader would send for the set under a code.
std::vector<uint8_t> pkcs12For(const omk::fixture::CertificateSet &set, const std::string &code) {
  auto certificate = load(set);
  OMKUtil util;
  std::string password;
  // The PKCS#12 password is derived from the code and not from the user's password, so an archive
  // made for one code cannot be opened under another.
  EXPECT_EQ(omk::makePKCS12PasswordText(util, code, password), 0);
  VLT_BIN *pfx = nullptr;
  EXPECT_EQ(certificate->getPKCS12(&pfx, password.c_str()), 0);
  // Copied out before the library's buffer is freed on the next line.
  std::vector<uint8_t> out(pfx->value, pfx->value + pfx->length);
  VLT_BIN_Free(pfx);
  return out;
}

class Sessions : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kPkiDir.empty()) GTEST_SKIP() << "the build embeds a given relay root; no development relay credential";
    privateFolder_ = OMKUtil::getPrivatePath();
    omk::test::configureLog(privateFolder_, "LogLevel=1\n");
  }
  // Returns what follows the first three bracketed fields of each error line, so tests can compare
  // without the parts that vary.
  std::vector<std::string> errorLines() const {
    std::vector<std::string> lines;
    for (const std::string &line : omk::test::loggedLines(privateFolder_)) {
      // Searching from 8 passes over the "][" that ends "[ERROR]". In "[ERROR][a][b][C::m] t" the
      // next one is at 9, the third field closes at 12, and the text from 13 is "[C::m] t".
      if (line.rfind("[ERROR]", 0) == 0) lines.push_back(line.substr(line.find("]", line.find("][", 8) + 2) + 1));
    }
    return lines;
  }

  omk::test::MachineProfile machine_;
  std::string privateFolder_;
};

// Follows one set through upload, pickup and a second pickup. The relay stores by the hash in
// field 2, so the download succeeds only if both sessions derive the same hash from the code.
TEST_F(Sessions, UploadThenDownloadMovesTheSetUnderTheCode) {
  const omk::fixture::CertificateSet set = userSet();
  std::map<std::string, std::vector<uint8_t>> stored;
  std::vector<std::string> uploadFields;
  ScriptedRelay relay(kPkiDir, [&](const OMKMessage &request, OMKMessage &response) {
    std::string type, hash;
    request.getText(0, type);
    request.getText(2, hash);
    if (type == "0") {
      // Sizes are kept as text beside the other fields, so "0" below means that field 3 or 4
      // arrived empty.
      uploadFields = {type, hash, std::to_string(request.view(3).size()), std::to_string(request.view(4).size())};
      stored[hash] = bytes(request.view(3));
      // A code of 0 in field 3 tells the session that the relay accepted the upload.
      response.setInt(3, 0);
    } else if (stored.count(hash) != 0) {
      response.setBytes(2, stored[hash]);
      stored.erase(hash);
    } else {
      response.setInt(3, 404);
      response.setText(4, "no certificate under this code");
    }
  });

  auto certificate = load(set);
  OMKIPCUpload upload(nullptr);
  ASSERT_EQ(upload.setServerURL(relay.url().c_str()), 0);
  ASSERT_EQ(upload.setAuthenticationCode(kCode, certificate.get(), kPassword), 0);
  ASSERT_EQ(uploadFields.size(), 4u);
  EXPECT_EQ(uploadFields[1], hashCodeOf(kCode));
  EXPECT_NE(uploadFields[2], "0");
  EXPECT_NE(uploadFields[3], "0");

  OMKIPCDownload download(nullptr);
  ASSERT_EQ(download.setServerURL(relay.url().c_str()), 0);
  OMKICertificate *received = nullptr;
  ASSERT_EQ(download.setAuthenticationCode(kCode, &received), 0);
  ASSERT_NE(received, nullptr);
  // The session hands the certificate over to the caller, so it is owned from here on.
  std::unique_ptr<OMKICertificate> owned(received);
  EXPECT_EQ(slot(*owned, &OMKICertificate::getCertificateDER), set.signCertificate);
  EXPECT_EQ(slot(*owned, &OMKICertificate::getKeyDER), set.signKey);
  EXPECT_EQ(slot(*owned, &OMKICertificate::getKMCertificateDER), set.kmCertificate);
  // The user's own password still opens the key: the code protects only the transfer.
  EXPECT_EQ(owned->verifyPassword(kPassword), 0);

  // Picked up once: the same code again is the relay's refusal with its message.
  OMKICertificate *again = nullptr;
  // The relay's number is returned unchanged, and the output pointer stays as it was.
  EXPECT_EQ(download.setAuthenticationCode(kCode, &again), 404);
  EXPECT_EQ(again, nullptr);
  EXPECT_EQ(getErrorState()->lastMessage, "no certificate under this code");
  // Every transfer fetched the certificate before its request.
  const std::vector<std::string> lines = relay.requestLines();
  // Three transfers of two requests each: the upload, the pickup and the refused pickup. The fixed
  // count also makes the pairwise index below valid.
  ASSERT_EQ(lines.size(), 6u);
  for (size_t i = 0; i < lines.size(); i += 2) {
    EXPECT_EQ(lines[i], "GET /OMKServerCertificate HTTP/1.1");
    EXPECT_EQ(lines[i + 1], "POST /OMKService HTTP/1.1");
  }
}

// Each row runs one session against a fresh relay and checks the returned code, the error record,
// the log line and how far the exchange got. Codes in the 450000 range come from the session
// itself, while small ones such as 17 and 31 are the relay's, passed through.
TEST_F(Sessions, FailuresGiveTheirCodesAndLogLines) {
  const omk::fixture::CertificateSet set = userSet();
  // Well formed, but made for a different code than the `kCode` the download uses, so it fails
  // when it is opened and not earlier.
  const std::vector<uint8_t> otherCodesPkcs12 = pkcs12For(set, "999999999999");
  // Takes the user's signature certificate and wraps it as PEM: it can be parsed, so the failure
  // comes from its missing link to the relay root.
  const std::string foreignCertificate = [&] {
    // A certificate that does not chain to the relay root.
    std::string pem = "-----BEGIN CERTIFICATE-----\n";
    // Points into the set without copying; the cast is needed because the set is const and the
    // structure holds a plain pointer.
    VLT_BIN der{static_cast<uint32_t>(set.signCertificate.size()), const_cast<uint8_t *>(set.signCertificate.data())};
    char *base64 = nullptr;
    EXPECT_EQ(VLT_BinToBase64(&der, &base64), 0);
    pem += std::string(base64) + "\n-----END CERTIFICATE-----\n";
    VLT_free(base64);
    return pem;
  }();

  enum Kind { kUpload, kDownload };
  const struct Row {
    const char *name;
    Kind kind;
    const char *password;
    // Runs only when a request was opened, so rows that expect 0 service requests leave it empty.
    std::function<void(OMKMessage &)> answer;
    std::string certificate;  // served instead of the relay's; "-" serves an empty body
    int code;
    // When empty, the message is not compared at all; the code still is.
    std::string message;   // of the error record
    std::string logLine;   // "[Class::method] text", empty for none
    // 0 means the session stopped before posting, 1 that the failure, or the success, came with
    // the relay's answer.
    int serviceRequests;
  } rows[] = {
      {"wrong password", kUpload, "wrong", [](OMKMessage &) {}, "", 450101, "Fail to sign",
       "[OMKIPCUpload::setAuthenticationCode] [450101][Fail to sign]", 0},
      {"server code without message", kUpload, kPassword, [](OMKMessage &r) { r.setInt(3, 17); }, "", 17,
       "server error", "[OMKIPCUpload::setAuthenticationCode] [17][server error]", 1},
      {"server code 0 and no field 3", kUpload, kPassword, [](OMKMessage &r) { r = OMKMessage(2); }, "", 0, "", "", 1},
      {"certificate not under the root", kUpload, kPassword, [](OMKMessage &) {}, foreignCertificate, 450103,
       "Fail to send secure request", "[OMKIPCUpload::setAuthenticationCode] [450103][Fail to send secure request]", 0},
      {"no certificate served", kUpload, kPassword, [](OMKMessage &) {}, "-", 450108, "",
       "[OMKIPCUpload::setAuthenticationCode] [450108][Fail to initialize secure communication]", 0},
      {"no PKCS#12 in the answer", kDownload, nullptr, [](OMKMessage &r) { r.setInt(3, 0); }, "", 450203,
       "Fail to get PKCS12", "[OMKIPCDownload::setAuthenticationCode] [450203][Fail to get PKCS12]", 1},
      {"PKCS#12 of another code", kDownload, nullptr, [&](OMKMessage &r) { r.setBytes(2, otherCodesPkcs12); }, "",
       450205, "Fail to set PKCS12", "[OMKIPCDownload::setAuthenticationCode] [450205][Fail to set PKCS12]", 1},
      {"server code with message", kDownload, nullptr,
       [](OMKMessage &r) {
         r.setInt(3, 31);
         r.setText(4, "expired");
       },
       "", 31, "expired", "[OMKIPCDownload::setAuthenticationCode] [31][server error]", 1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedRelay relay(kPkiDir, [&](const OMKMessage &, OMKMessage &response) { row.answer(response); });
    // Done before the session starts, since the certificate is the first thing it fetches.
    if (!row.certificate.empty()) relay.serveCertificate(row.certificate == "-" ? "" : row.certificate);
    // The log grows over all rows of this test, so new lines are told apart by the count before
    // the session.
    const size_t linesBefore = errorLines().size();
    // Clears what the row before left behind, so an old record cannot satisfy the checks.
    setError(getErrorState(), 0, "");
    // No row expects -1, so a code that was never assigned cannot pass.
    int code = -1;
    if (row.kind == kUpload) {
      auto certificate = load(set);
      OMKIPCUpload upload(nullptr);
      ASSERT_EQ(upload.setServerURL(relay.url().c_str()), 0);
      code = upload.setAuthenticationCode(kCode, certificate.get(), row.password);
    } else {
      OMKIPCDownload download(nullptr);
      ASSERT_EQ(download.setServerURL(relay.url().c_str()), 0);
      // A marker that must not be followed as a pointer. With null, a session that wrote null on
      // failure would go unnoticed; this value shows that the output is not touched.
      OMKICertificate *untouched = reinterpret_cast<OMKICertificate *>(0x1);
      code = download.setAuthenticationCode(kCode, &untouched);
      EXPECT_EQ(untouched, reinterpret_cast<OMKICertificate *>(0x1));
    }
    EXPECT_EQ(code, row.code);
    EXPECT_EQ(getErrorState()->lastCode, row.code);
    if (!row.message.empty()) {
      EXPECT_EQ(getErrorState()->lastMessage, row.message);
    }
    EXPECT_EQ(relay.serviceRequests(), row.serviceRequests);
    const std::vector<std::string> lines = errorLines();
    // The row that succeeds must add no error line, so the count itself is compared.
    if (row.logLine.empty()) {
      EXPECT_EQ(lines.size(), linesBefore);
    } else {
      ASSERT_GT(lines.size(), linesBefore);
      EXPECT_EQ(lines.back(), row.logLine);
    }
  }
}

// The sessions never get a usable URL, so paths, transfers and a null URL are each refused with
// -1, and neither the error record nor the output pointer changes.
TEST_F(Sessions, WithoutAChannelNothingIsSentOrRecorded) {
  auto certificate = load(userSet());
  OMKIPCUpload upload(nullptr);
  OMKIPCDownload download(nullptr);
  OMKICertificate *out = nullptr;
  EXPECT_EQ(upload.setServicePath("/x"), -1);
  EXPECT_EQ(download.setServerCertificatePath("/x"), -1);
  EXPECT_EQ(upload.setAuthenticationCode(kCode, certificate.get(), kPassword), -1);
  EXPECT_EQ(download.setAuthenticationCode(kCode, &out), -1);
  EXPECT_EQ(upload.setServerURL(nullptr), -1);
  EXPECT_EQ(getErrorState()->lastCode, 0);
  EXPECT_EQ(out, nullptr);
}

// The replaced paths carry a suffix, which shows that they are appended as given and not
// normalised.
TEST_F(Sessions, PathsAreJoinedToTheUrlAsTheyStand) {
  ScriptedRelay relay(kPkiDir, [](const OMKMessage &, OMKMessage &) {});
  OMKIPCDownload download(nullptr);
  ASSERT_EQ(download.setServerURL(relay.url().c_str()), 0);
  // Paths can be set only after the URL; before that the setters return -1.
  EXPECT_EQ(download.setServerCertificatePath("/OMKServerCertificate.jsp"), 0);
  EXPECT_EQ(download.setServicePath("/OMKService.jsp"), 0);
  OMKICertificate *out = nullptr;
  // The result does not matter here, since the relay's answer holds no certificate; the call is
  // made for the request lines it leaves.
  download.setAuthenticationCode(kCode, &out);
  const std::vector<std::string> lines = relay.requestLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "GET /OMKServerCertificate.jsp HTTP/1.1");
}

}  // namespace
