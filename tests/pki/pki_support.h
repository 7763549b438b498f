// Helpers of the PKI toolkit tests: certificates from the generator (keys cached across test
// processes), buffers, temporary folders and the outside command-line tools.
#pragma once

#include <string>
#include <vector>

#include "VortaAcPKI.h"
#include "omk/fixture.h"
#include "omk/vlt_bin.h"

namespace pkitest {

using Bytes = std::vector<uint8_t>;

// The folder of cached RSA keys, in the build tree.
std::string keyCacheFolder();
// Generator options with that cache; a prefix names a separate family of keys.
omk::fixture::Generator::Options generatorOptions(const std::string &keyPrefix = {});
// One generator per test process; RSA keys come from a cache folder in the build tree.
omk::fixture::Generator &generator();
// An NPKI set of the default options with this key form and password (made once per process).
const omk::fixture::CertificateSet &npkiSet(omk::fixture::KeyForm form = omk::fixture::KeyForm::SeedCbcWithSha1,
                                            const std::string &password = "a1234567!");

// A VLT_BIN that borrows bytes (never release it).
inline VLT_BIN borrow(const Bytes &b) { return VLT_BIN{static_cast<uint32_t>(b.size()), const_cast<uint8_t *>(b.data())}; }
inline VLT_BIN borrow(const std::string &s) {
  return VLT_BIN{static_cast<uint32_t>(s.size()), reinterpret_cast<unsigned char *>(const_cast<char *>(s.data()))};
}
inline Bytes bytesOf(const omk::ScopedBin &b) { return Bytes(b.bytes().begin(), b.bytes().end()); }

// A fresh folder removed with everything in it at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void writeFile(const std::string &path, const Bytes &bytes);
Bytes readFile(const std::string &path);

struct Command {
  int status = -1;
  std::string output;  // standard output and standard error
};
// Runs a shell command (arguments quoted with quote()).
Command run(const std::string &command);
std::string quote(const std::string &argument);
// "-provider legacy -provider default": SEED for the openssl command line.
inline constexpr const char *kLegacy = " -provider legacy -provider default";

// Decrypts an EncryptedPrivateKeyInfo with the toolkit; empty on failure.
Bytes openKey(const Bytes &encrypted, const std::string &password, int *code = nullptr);

// The blocks of a PEM text: label and decoded bytes.
std::vector<std::pair<std::string, Bytes>> pemBlocks(const std::string &text);
// A PrivateKeyInfo without its attributes (what tools that re-encode a key write).
Bytes withoutAttributes(const Bytes &privateKeyInfo);
// DER file to PEM file with the openssl command line ("x509" or "pkey").
void derToPem(const std::string &kind, const std::string &der, const std::string &pem);

std::string hexUpper(const Bytes &b);
Bytes unhex(const std::string &text);

}  // namespace pkitest
