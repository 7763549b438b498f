/*
 * Builds the certificate material that tests feed to OMKICertificate and to the VLT_ toolkit
 * calls. Fixture sets come from one process-wide generator: npkiSet asks it for a user, loadSet
 * hands the four parts to a new object, and slotBytes reads a part back. makeCertificate instead
 * assembles a certificate directly with OpenSSL, using nameOf for the names and one shared P-256
 * key for the signature. The generator and that key are function-local statics, created on first
 * use and kept until the process ends.
 */
#include "test_certificates.h"

#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "VortaAcPKI.h"
#include "host_shell.h"
#include "omk/owner.h"

namespace omk::test {
namespace {

// The key is generated on the first call and reused afterwards. The static owner keeps it, so
// callers must not free the pointer.
EVP_PKEY *throwAwayKey() {
  static omk::Owner<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
  if (!key) throw std::runtime_error("cannot make an EC key");
  return key.get();
}

omk::Owner<X509_NAME, X509_NAME_free> nameOf(const Name &parts) {
  omk::Owner<X509_NAME, X509_NAME_free> name(X509_NAME_new());
  for (const auto &[attribute, value] : parts) {
    // Location -1 with set 0 appends each attribute as an RDN of its own, so list order becomes
    // DER order. Length -1 measures the value with strlen, so it ends at the first zero byte.
    if (X509_NAME_add_entry_by_txt(name.get(), attribute.c_str(), MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char *>(value.c_str()), -1, -1, 0) != 1) {
      throw std::runtime_error("bad name attribute " + attribute);
    }
  }
  return name;
}

}  // namespace

omk::fixture::Generator &generator() {
  // The lambda runs once, at the first call, so changing OMK_BINARY_DIR later has no effect.
  // Without the variable the cache goes under the system's temporary directory.
  static omk::fixture::Generator instance([] {
    omk::fixture::Generator::Options options;
    const char *binary = std::getenv("OMK_BINARY_DIR");
    options.keyCache = std::string(binary != nullptr ? binary : std::filesystem::temp_directory_path().string()) +
                       "/fixture-keys";
    return options;
  }());
  return instance;
}

omk::fixture::CertificateSet npkiSet(const std::string &password, bool keyManagement) {
  omk::fixture::UserOptions options;
  options.password = password;
  options.keyManagement = keyManagement;
  return generator().npkiUser(options);
}

std::unique_ptr<OMKICertificate> loadSet(const omk::fixture::CertificateSet &set) {
  auto certificate = std::make_unique<OMKICertificate>();
  const int result = certificate->initialize(
      set.signCertificate.data(), static_cast<int>(set.signCertificate.size()), set.signKey.data(),
      static_cast<int>(set.signKey.size()), set.kmCertificate.data(), static_cast<int>(set.kmCertificate.size()),
      set.kmKey.data(), static_cast<int>(set.kmKey.size()));
  // An ASSERT macro cannot be used in a function that returns a value, so after a failed
  // initialize the caller still receives the object.
  EXPECT_EQ(result, 0);
  return certificate;
}

Bytes slotBytes(int (OMKICertificate::*getter)(unsigned char **, unsigned int *), OMKICertificate &certificate) {
  unsigned char *bytes = nullptr;
  unsigned int length = 0;
  EXPECT_EQ((certificate.*getter)(&bytes, &length), 0);
  return bytes == nullptr ? Bytes() : Bytes(bytes, bytes + length);
}

int openKey(const Bytes &encryptedKey, const std::string &password) {
  VLT_BIN key{static_cast<uint32_t>(encryptedKey.size()), const_cast<unsigned char *>(encryptedKey.data())};
  VLT_BIN pw{static_cast<uint32_t>(password.size()),
             reinterpret_cast<unsigned char *>(const_cast<char *>(password.data()))};
  // Zeroed first, so the reset below has defined contents to work on even when decoding stops
  // early.
  VLT_PRIVATE_KEY out{};
  const int status = VLT_PKCS8_DecodeEncPrivKeyInfo(&out, &key, &pw);
  VLT_PrivateKey_Reset(&out);
  return status;
}

Bytes reencryptKey(const Bytes &encryptedKey, const std::string &from, const std::string &to) {
  VLT_BIN key{static_cast<uint32_t>(encryptedKey.size()), const_cast<unsigned char *>(encryptedKey.data())};
  VLT_BIN oldPw{static_cast<uint32_t>(from.size()), reinterpret_cast<unsigned char *>(const_cast<char *>(from.data()))};
  VLT_BIN newPw{static_cast<uint32_t>(to.size()), reinterpret_cast<unsigned char *>(const_cast<char *>(to.data()))};
  VLT_BIN out{};
  // The new password comes before the old one here, the reverse of this helper's own parameters;
  // both have the same type, so a swap would still compile.
  EXPECT_EQ(VLT_PKCS8_ChangePassword(&out, &key, &newPw, &oldPw), 0);
  Bytes result(out.value, out.value + out.length);
  VLT_BIN_Reset(&out);
  return result;
}

Bytes makeCertificate(const CertificateProfile &profile) {
  omk::Owner<X509, X509_free> x(X509_new());
  EVP_PKEY *key = throwAwayKey();
  unsigned char serial[8];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit (0xC3 becomes 0x43) keeps the DER integer within eight bytes; otherwise
  // it would need a leading zero byte to stay positive.
  serial[0] &= 0x7f;
  BIGNUM *bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x.get()));
  BN_free(bn);
  // Version numbers are stored less one: 2 means X.509 v3, which extensions require.
  X509_set_version(x.get(), 2);
  X509_gmtime_adj(X509_getm_notBefore(x.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x.get()), 365L * 24 * 3600);
  // OpenSSL copies the name, so the temporary may be freed at the end of the statement.
  X509_set_subject_name(x.get(), nameOf(profile.subject).get());
  X509_set_issuer_name(x.get(), nameOf(profile.issuer.empty() ? profile.subject : profile.issuer).get());
  X509_set_pubkey(x.get(), key);
  if (profile.kcdsa) {
    // Relabel the key: the classification reads only the algorithm of the subject's key.
    auto *bits = static_cast<unsigned char *>(OPENSSL_malloc(64));
    RAND_bytes(bits, 64);
    // On success the certificate takes over the buffer and the object identifier, so neither is
    // freed here.
    X509_PUBKEY_set0_param(X509_get_X509_PUBKEY(x.get()), OBJ_txt2obj("1.2.410.200004.1.21", 1), V_ASN1_UNDEF,
                           nullptr, bits, 64);
  }
  if (!profile.keyUsage.empty()) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x.get(), x.get(), nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_key_usage, profile.keyUsage.c_str());
    if (ext == nullptr) throw std::runtime_error("bad key usage " + profile.keyUsage);
    X509_add_ext(x.get(), ext, -1);
    X509_EXTENSION_free(ext);
  }
  // Signing comes last because the signature covers the names, key and extensions set above. The
  // real P-256 key signs even when the subject key was relabelled.
  if (X509_sign(x.get(), key, EVP_sha256()) <= 0) throw std::runtime_error("cannot sign a certificate");
  unsigned char *der = nullptr;
  const int n = i2d_X509(x.get(), &der);
  if (n <= 0) throw std::runtime_error("cannot encode a certificate");
  Bytes out(der, der + n);
  OPENSSL_free(der);
  return out;
}

void writeHostFile(const std::string &path, const Bytes &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // ASSERT_TRUE returns from this helper only; the calling test carries on unless it checks for a
  // fatal failure.
  ASSERT_TRUE(out.good()) << path;
}

std::string pemOf(const Bytes &der) {
  // d2i_X509 advances the pointer it is given, so it gets a local copy.
  const unsigned char *p = der.data();
  omk::Owner<X509, X509_free> x(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (!x) throw std::runtime_error("not a certificate");
  BIO *bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, x.get());
  char *data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  // The data pointer refers to memory inside the BIO, so the text is copied before BIO_free.
  std::string pem(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return pem;
}

int runCommand(const std::string &command, std::string &output) {
  HostShellResult result = hostShell(command);
  output = std::move(result.output);
  return result.status;
}

}  // namespace omk::test
