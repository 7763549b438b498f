/*
 * Supplies the tests with key material, scratch files and a way to call outside tools. Certificate
 * sets come from one generator per process and are kept in a map by key form and password, so a
 * set is built on first request and shared afterwards; callers must treat it as read-only.
 * Commands go through the host shell, with arguments quoted first. The remaining helpers convert
 * between DER, PEM and hex, or open an encrypted key and hand back a plain copy.
 */
#include "pki_support.h"

#include "host_shell.h"
#include "omk/der.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

namespace pkitest {

// Without OMK_BINARY_DIR the cache lands in the system's temporary folder.
std::string keyCacheFolder() {
  const char *build = std::getenv("OMK_BINARY_DIR");
  return std::string(build != nullptr ? build : std::filesystem::temp_directory_path().string()) + "/pki-test-keys";
}

omk::fixture::Generator::Options generatorOptions(const std::string &keyPrefix) {
  omk::fixture::Generator::Options options;
  options.keyCache = keyCacheFolder();
  options.keyPrefix = keyPrefix;
  return options;
}

omk::fixture::Generator &generator() {
  static omk::fixture::Generator instance(generatorOptions());
  return instance;
}

const omk::fixture::CertificateSet &npkiSet(omk::fixture::KeyForm form, const std::string &password) {
  static std::map<std::pair<int, std::string>, omk::fixture::CertificateSet> sets;
  // Indexing creates an empty set when there is none, and an empty signCertificate marks it as not
  // yet built. A std::map never moves its elements, so references handed out earlier survive later
  // additions.
  auto &slot = sets[{static_cast<int>(form), password}];
  if (slot.signCertificate.empty()) {
    omk::fixture::UserOptions options;
    options.keyForm = form;
    options.password = password;
    slot = generator().npkiUser(options);
  }
  return slot;
}

TempDir::TempDir() {
  path_ = omk::test::sharedTempFolder("omk-pki");
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form does not throw on failure, which matters because an exception leaving a
  // destructor ends the process.
  std::filesystem::remove_all(path_, ec);
}

void writeFile(const std::string &path, const Bytes &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened reads as empty bytes, without an error.
Bytes readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Command run(const std::string &command) {
  const omk::test::HostShellResult r = omk::test::hostShell(command);
  return Command{r.status, r.output};
}

std::string quote(const std::string &argument) { return omk::test::shellQuote(argument); }

Bytes openKey(const Bytes &encrypted, const std::string &password, int *code) {
  // Zeroed so that after a failed decode, which leaves the record alone, the copy below takes an
  // empty range. The copy has to come before the reset, which clears the record.
  VLT_PRIVATE_KEY key{};
  const VLT_BIN in = borrow(encrypted), pw = borrow(password);
  const int rc = VLT_PKCS8_DecodeEncPrivKeyInfo(&key, &in, &pw);
  if (code != nullptr) *code = rc;
  Bytes out(key.privateKeyInfo.value, key.privateKeyInfo.value + key.privateKeyInfo.length);
  VLT_PrivateKey_Reset(&key);
  return out;
}

std::vector<std::pair<std::string, Bytes>> pemBlocks(const std::string &text) {
  std::vector<std::pair<std::string, Bytes>> blocks;
  size_t at = 0;
  while ((at = text.find("-----BEGIN ", at)) != std::string::npos) {
    // The 11 is the length of "-----BEGIN ", and the 5 added below skips the dashes that close the
    // label.
    const size_t labelEnd = text.find("-----", at + 11);
    if (labelEnd == std::string::npos) break;
    const std::string label = text.substr(at + 11, labelEnd - at - 11);
    const size_t bodyStart = labelEnd + 5;
    // The end line must carry the same label; without one the scan stops and returns the blocks
    // found so far.
    const size_t end = text.find("-----END " + label + "-----", bodyStart);
    if (end == std::string::npos) break;
    const std::string body = text.substr(bodyStart, end - bodyStart);
    // Base64 turns 4 characters into at most 3 bytes, so the length of the text is enough room.
    Bytes der(body.size());
    int n = 0, tail = 0;
    EVP_ENCODE_CTX *ctx = EVP_ENCODE_CTX_new();
    EVP_DecodeInit(ctx);
    // The update call returns 0 when it has met the end of the data and 1 when more may follow;
    // only a negative value is an error. A block that fails to decode is left out and the scan
    // goes on.
    const bool ok = EVP_DecodeUpdate(ctx, der.data(), &n, reinterpret_cast<const unsigned char *>(body.data()),
                                     static_cast<int>(body.size())) >= 0 &&
                    EVP_DecodeFinal(ctx, der.data() + n, &tail) == 1;
    EVP_ENCODE_CTX_free(ctx);
    if (ok) {
      der.resize(static_cast<size_t>(n + tail));
      blocks.emplace_back(label, der);
    }
    at = end;
  }
  return blocks;
}

Bytes withoutAttributes(const Bytes &privateKeyInfo) {
  namespace der = omk::der;
  der::Reader outer(der::span(privateKeyInfo)), info;
  der::Span version, algorithm, key, ignored;
  // The extra argument receives the whole element with tag and length, so the three can be joined
  // again unchanged. Whatever follows the key is dropped, and the new SEQUENCE gets its own
  // length.
  EXPECT_TRUE(outer.expect(der::kSequence, info) && info.expect(der::kInteger, ignored, &version) &&
              info.expect(der::kSequence, ignored, &algorithm) && info.expect(der::kOctetString, ignored, &key));
  return der::sequence({version, algorithm, key});
}

void derToPem(const std::string &kind, const std::string &der, const std::string &pem) {
  const Command c = run("openssl " + kind + " -inform DER -in " + quote(der) + " -out " + quote(pem));
  ASSERT_EQ(0, c.status) << c.output;
}

std::string hexUpper(const Bytes &b) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t c : b) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

Bytes unhex(const std::string &text) {
  Bytes out;
  // Reads pairs and ignores an odd last character, such as the newline after a command's output.
  for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace pkitest
