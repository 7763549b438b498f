/*
 * Loads the relay's certificate and private key from disk and confirms that they belong together.
 * loadRelayCredential reads the certificate, brings it into PEM through certificatePem, then loads
 * the key and checks it against that PEM. The first step that fails puts its reason in error and
 * ends the load.
 */
#include "RelayCredential.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fstream>
#include <iterator>

#include "OMKRelayEnvelope.h"
#include "omk/owner.h"

namespace omk::relay {
namespace {

using BioPtr = omk::Owner<BIO, BIO_free_all>;
using X509Ptr = omk::Owner<X509, X509_free>;

// One PEM block, whichever form the file has.
bool certificatePem(const std::string &fileBytes, std::string &pem) {
  BioPtr in(BIO_new_mem_buf(fileBytes.data(), static_cast<int>(fileBytes.size())));
  X509Ptr cert(in ? PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr) : nullptr);
  // Not readable as PEM, so the same bytes are tried as DER. d2i_X509 moves the pointer it is
  // given, hence the separate p.
  if (!cert) {
    const auto *p = reinterpret_cast<const unsigned char *>(fileBytes.data());
    cert.reset(d2i_X509(nullptr, &p, static_cast<long>(fileBytes.size())));
  }
  BioPtr out(BIO_new(BIO_s_mem()));
  if (!cert || !out || PEM_write_bio_X509(out.get(), cert.get()) != 1) return false;
  char *data = nullptr;
  // data points into memory the BIO owns, so it is copied before out frees it.
  const long n = BIO_get_mem_data(out.get(), &data);
  pem.assign(data, n > 0 ? static_cast<size_t>(n) : 0);
  return !pem.empty();
}

}  // namespace

bool readFileBytes(const std::string &path, std::string &bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool loadRelayCredential(const std::string &certificateFile, const std::string &keyFile, VLT_PRIVATE_KEY &key,
                         std::string &pem, std::string &error) {
  std::string certificateBytes, keyBytes;
  if (!readFileBytes(certificateFile, certificateBytes)) {
    error = "cannot read the relay certificate " + certificateFile;
    return false;
  }
  if (!certificatePem(certificateBytes, pem)) {
    error = "no certificate in " + certificateFile;
    return false;
  }
  const bool keyRead = readFileBytes(keyFile, keyBytes);
  const int loaded = keyRead ? omk::wire::loadRelayPrivateKey(keyBytes, key) : -1;
  // Wiped before the result is looked at, so the key text is cleared on failure as well.
  OPENSSL_cleanse(keyBytes.data(), keyBytes.size());
  if (loaded != 0) {
    error = keyRead ? "no RSA private key in " + keyFile : "cannot read the relay key " + keyFile;
    return false;
  }
  // A mismatch is found after key has been filled, so the caller must reset key on false too, as
  // RelayService::create does.
  if (omk::wire::checkRelayKeyPair(pem, key) != 0) {
    error = "the key " + keyFile + " does not belong to the certificate " + certificateFile;
    return false;
  }
  return true;
}

}  // namespace omk::relay
