/*
 * Builds a small throwaway PKI in memory with OpenSSL and leaves it on disk as PEM files for the
 * lifetime of one object. The constructor makes the root first, because its key signs the server
 * and client certificates and its subject becomes their issuer name. A second self-signed root
 * with its own key gives tests an anchor that those chains fail against. Only then are the files
 * written and the DER copies taken, and the destructor removes the folder.
 */
#include "tls_pki.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "host_shell.h"
#include "omk/owner.h"

namespace omk::test {
namespace {

using Key = omk::Owner<EVP_PKEY, EVP_PKEY_free>;
using Cert = omk::Owner<X509, X509_free>;

// In seconds, 86400, the unit X509_gmtime_adj takes as its offset from now.
constexpr long kDay = 24 * 60 * 60;

Key newKey(int bits) {
  Key key(EVP_RSA_gen(static_cast<unsigned>(bits)));
  if (!key) throw std::runtime_error("RSA key generation failed");
  return key;
}

// The context lets OpenSSL resolve values that depend on subject or issuer. It has no
// configuration database, so value must be complete in itself. X509_add_ext stores a copy, hence
// the free here.
void addExtension(X509 *cert, X509 *issuer, int nid, const char *value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr || X509_add_ext(cert, ext, -1) != 1) throw std::runtime_error("certificate extension failed");
  X509_EXTENSION_free(ext);
}

// With 17000 bytes the certificate alone exceeds the 16384 bytes of one TLS record, so its
// handshake message has to span several. The extension is non-critical (the 0 below), so verifiers
// that don't know it may ignore it.
void addFiller(X509 *cert, size_t bytes) {
  // A private OID under the documentation arc; nobody interprets it.
  ASN1_OBJECT *oid = OBJ_txt2obj("1.3.6.1.4.1.55555.1", 1);
  ASN1_OCTET_STRING *data = ASN1_OCTET_STRING_new();
  std::string filler(bytes, 'x');
  ASN1_OCTET_STRING_set(data, reinterpret_cast<const unsigned char *>(filler.data()), static_cast<int>(bytes));
  X509_EXTENSION *ext = X509_EXTENSION_create_by_OBJ(nullptr, oid, 0, data);
  if (ext == nullptr || X509_add_ext(cert, ext, -1) != 1) throw std::runtime_error("filler extension failed");
  X509_EXTENSION_free(ext);
  ASN1_OCTET_STRING_free(data);
  ASN1_OBJECT_free(oid);
}

// A null issuer and issuerKey make a self-signed certificate.
Cert makeCert(const std::string &cn, EVP_PKEY *key, X509 *issuer, EVP_PKEY *issuerKey, long serial, bool ca,
              size_t filler = 0) {
  Cert cert(X509_new());
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kDay);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), kDay);
  X509_set_pubkey(cert.get(), key);
  X509_NAME *name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Ommica Test"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(cn.c_str()), -1, -1, 0);
  // When self-signed, the issuer name is copied from this certificate's own subject, so the
  // subject must be filled in before this point.
  X509 *signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  addExtension(cert.get(), signer, NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
  if (ca) addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  // Covers peers that check the host by address as well as by name.
  if (!ca) addExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  if (filler > 0) addFiller(cert.get(), filler);
  // Signing comes last because the signature covers every field set above. Success returns the
  // signature's length, not 1.
  if (X509_sign(cert.get(), issuerKey != nullptr ? issuerKey : key, EVP_sha256()) <= 0) {
    throw std::runtime_error("certificate signing failed");
  }
  return cert;
}

void writePem(const std::string &file, X509 *cert) {
  FILE *f = std::fopen(file.c_str(), "w");
  if (f == nullptr || PEM_write_X509(f, cert) != 1) throw std::runtime_error("cannot write " + file);
  std::fclose(f);
}

// No cipher is given, so the key is stored unencrypted and loads without a passphrase.
void writePem(const std::string &file, EVP_PKEY *key) {
  FILE *f = std::fopen(file.c_str(), "w");
  if (f == nullptr || PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    throw std::runtime_error("cannot write " + file);
  }
  std::fclose(f);
}

std::vector<unsigned char> der(X509 *cert) {
  // Starting from null makes i2d_X509 allocate the buffer, which OPENSSL_free must release.
  unsigned char *out = nullptr;
  const int n = i2d_X509(cert, &out);
  std::vector<unsigned char> bytes(out, out + n);
  OPENSSL_free(out);
  return bytes;
}

}  // namespace

TlsPki::TlsPki(const Options &options) {
  // Host peers (openssl s_server, gnutls-serv) read these files by the same names.
  dir = sharedTempFolder("ommica-tls");
  caCert = dir + "/ca.pem";
  otherCaCert = dir + "/other-ca.pem";
  serverCert = dir + "/server.pem";
  serverKey = dir + "/server.key";
  clientCert = dir + "/client.pem";
  clientKey = dir + "/client.key";

  Key caKey = newKey(options.bits);
  Cert ca = makeCert("Ommica Test Root", caKey.get(), nullptr, nullptr, 1, true);
  Key otherKey = newKey(options.bits);
  Cert other = makeCert("Ommica Other Root", otherKey.get(), nullptr, nullptr, 2, true);
  Key serverKeyPair = newKey(options.bits);
  Cert server = makeCert("localhost", serverKeyPair.get(), ca.get(), caKey.get(), 3, false,
                         options.serverExtensionBytes);
  Key clientKeyPair = newKey(options.bits);
  Cert client = makeCert("Ommica Test Client", clientKeyPair.get(), ca.get(), caKey.get(), 4, false);

  writePem(caCert, ca.get());
  writePem(otherCaCert, other.get());
  writePem(serverCert, server.get());
  writePem(serverKey, serverKeyPair.get());
  writePem(clientCert, client.get());
  writePem(clientKey, clientKeyPair.get());
  serverDer = der(server.get());
  clientDer = der(client.get());
}

// The error_code overload keeps a failed removal from throwing out of the destructor.
TlsPki::~TlsPki() {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace omk::test
