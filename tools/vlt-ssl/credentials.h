// Certificates and keys of one side, loaded with OpenSSL from PEM (or DER) files.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

#include "omk/owner.h"

namespace vltssl {

using Bytes = std::vector<unsigned char>;

using PkeyPtr = omk::Owner<EVP_PKEY, EVP_PKEY_free>;
using PkeyCtxPtr = omk::Owner<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;

struct Credentials {
  // Own chain (DER, end-entity first) and private key; empty without --cert / --key.
  std::vector<Bytes> chain;
  PkeyPtr key;
  // Trust anchors (DER) for the peer's chain; none: the peer's chain is accepted unchecked.
  std::vector<Bytes> anchors;
  // Distinguished names (DER) a server names in its CertificateRequest: the anchors' subjects.
  std::vector<Bytes> caNames;

  // Loads the own chain and key. Empty text on success, else what went wrong.
  std::string loadOwn(const std::string &certificateFile, const std::string &keyFile);
  // Decrypts a key exchange with the own key (PKCS#1 v1.5); the operation is set up once.
  bool decrypt(const Bytes &encrypted, Bytes &plain);
  // Loads trust anchors; their subjects become the CA names.
  std::string loadAnchors(const std::string &file);

 private:
  PkeyCtxPtr decryptor_;
};

// Every certificate of a PEM file (or the one certificate of a DER file), as DER.
std::vector<Bytes> readCertificates(const std::string &file);

// 0 when the chain (DER, end-entity first) verifies up to one of the anchors.
bool verifyChain(const std::vector<Bytes> &chain, const std::vector<Bytes> &anchors);

// The public keys of the peer certificates met, each decoded once: a client meets the same server
// certificate handshake after handshake.
class PeerKeys {
 public:
  // The key of a DER certificate, or null when it has none that OpenSSL reads.
  EVP_PKEY *of(const Bytes &certificate);

 private:
  Bytes certificate_;
  PkeyPtr key_;
};

// RSA operations on 36-byte MD5+SHA-1 digests (raw PKCS#1 v1.5 type 1) and 20-byte SHA-1 digests
// (with a DigestInfo). Each answers false on failure (also for a null key).
bool rsaSign(EVP_PKEY *key, const Bytes &digest, Bytes &signature);
bool rsaVerify(EVP_PKEY *key, const Bytes &digest, const Bytes &signature);
bool rsaEncrypt(EVP_PKEY *key, const Bytes &plain, Bytes &encrypted);
// The same with the key of a DER certificate, decoded for this one call.
bool rsaEncrypt(const Bytes &certificate, const Bytes &plain, Bytes &encrypted);
bool rsaDecrypt(EVP_PKEY *key, const Bytes &encrypted, Bytes &plain);

}  // namespace vltssl
