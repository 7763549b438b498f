/*
 * Classifies key algorithms by OID and turns stored DER into OpenSSL keys. The decoders build
 * their keys in the toolkit's library context, return null on failure and pass ownership to the
 * caller. The C functions at the end create, clear and free the record that holds a private key.
 */
#include "keys.h"

#include "context.h"

namespace vlt {
namespace {

// Encoded on first use and kept, so later comparisons work on contents octets without parsing the
// dotted text again.
const der::Bytes &oidRsa() {
  static const der::Bytes o = der::oidContents("1.2.840.113549.1.1.1");
  return o;
}
const der::Bytes &oidEc() {
  static const der::Bytes o = der::oidContents("1.2.840.10045.2.1");
  return o;
}
const der::Bytes &oidKcdsa() {
  static const der::Bytes o = der::oidContents("1.2.410.200004.1.1");
  return o;
}
const der::Bytes &oidKcdsa1() {
  static const der::Bytes o = der::oidContents("1.2.410.200004.1.21");
  return o;
}

}  // namespace

int32_t keyAlgorithmOf(der::Span oid) {
  if (der::equal(oid, der::span(oidRsa()))) return VLT_PKEY_RSA;
  // Two OIDs stand for KCDSA, and both map to the same value.
  if (der::equal(oid, der::span(oidKcdsa())) || der::equal(oid, der::span(oidKcdsa1()))) return VLT_PKEY_KCDSA;
  if (der::equal(oid, der::span(oidEc()))) return VLT_PKEY_EC;
  return VLT_PKEY_OTHER;
}

std::string keyAlgorithmText(der::Span oid) {
  switch (keyAlgorithmOf(oid)) {
    case VLT_PKEY_RSA: return "RSA";
    case VLT_PKEY_KCDSA: return "KCDSA";
    case VLT_PKEY_EC: return "ECDSA";
    default: return der::oidText(oid);
  }
}

// Checks the structure first and then, for RSA and EC, that OpenSSL can build the key; KCDSA and
// other kinds pass on structure alone. algorithm may already be set when the decode fails, so it
// counts only when the result is true.
bool isCompletePrivateKeyInfo(der::Span bytes, int32_t &algorithm) {
  // PrivateKeyInfo ::= SEQUENCE { version INTEGER, privateKeyAlgorithm AlgorithmIdentifier,
  //                               privateKey OCTET STRING, attributes [0] IMPLICIT SET OF ... OPTIONAL }
  der::Reader outer(bytes), info, alg;
  der::Span oid, privateKey, attributes;
  uint64_t version = 0;
  bool hasAttributes = false;
  if (!outer.expect(der::kSequence, info) || !outer.done()) return false;
  if (!info.unsignedInt(version) || version > 1) return false;
  // Whatever follows the OID in alg is left unread, since algorithm parameters differ by kind.
  if (!info.expect(der::kSequence, alg) || !alg.expect(der::kOid, oid) || oid.empty()) return false;
  if (!info.expect(der::kOctetString, privateKey) || privateKey.empty()) return false;
  if (!info.optional(der::contextTag(0, true), attributes, hasAttributes)) return false;
  // A version 2 key may carry its public key in [1]; nothing else may follow.
  if (!info.done()) {
    der::Span publicKey;
    bool hasPublic = false;
    // Bytes remain at this point, so an absent [1] means that something else follows and the input
    // is refused.
    if (!info.optional(der::contextTag(1, false), publicKey, hasPublic) || !hasPublic || !info.done()) return false;
  }
  algorithm = keyAlgorithmOf(oid);
  if (algorithm == VLT_PKEY_RSA || algorithm == VLT_PKEY_EC) {
    const unsigned char *p = bytes.data();
    P8InfoPtr p8(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(bytes.size())));
    if (!p8) return false;
    PkeyPtr pkey(EVP_PKCS82PKEY_ex(p8.get(), libctx(), nullptr));
    if (!pkey) return false;
  }
  return true;
}

// Reads only as far as the OID and does not decode the key. A null, empty or malformed record
// gives VLT_PKEY_OTHER, the same answer as an unknown algorithm.
int32_t privateKeyAlgorithm(const VLT_PRIVATE_KEY *key) {
  der::Reader outer(view(key == nullptr ? nullptr : &key->privateKeyInfo)), info, algorithm;
  der::Span version, oid;
  if (!outer.expect(der::kSequence, info) || !info.expect(der::kInteger, version) ||
      !info.expect(der::kSequence, algorithm) || !algorithm.expect(der::kOid, oid))
    return VLT_PKEY_OTHER;
  return keyAlgorithmOf(oid);
}

PkeyPtr privateKeyOf(const VLT_PRIVATE_KEY *key) {
  if (key == nullptr) return nullptr;
  const der::Span bytes = view(&key->privateKeyInfo);
  if (bytes.empty()) return nullptr;
  const unsigned char *p = bytes.data();
  P8InfoPtr p8(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(bytes.size())));
  if (!p8) return nullptr;
  return PkeyPtr(EVP_PKCS82PKEY_ex(p8.get(), libctx(), nullptr));
}

PkeyPtr publicKeyOf(der::Span spki) {
  if (spki.empty()) return nullptr;
  const unsigned char *p = spki.data();
  return PkeyPtr(d2i_PUBKEY_ex(nullptr, &p, static_cast<long>(spki.size()), libctx(), nullptr));
}

}  // namespace vlt

extern "C" {

VLT_PRIVATE_KEY *VLT_PrivateKey_New(void) {
  // Zero-filled, so privateKeyInfo starts with a null value, which view reads as empty.
  return static_cast<VLT_PRIVATE_KEY *>(VLT_calloc(1, sizeof(VLT_PRIVATE_KEY)));
}

void VLT_PrivateKey_Reset(VLT_PRIVATE_KEY *key) {
  if (key == nullptr) return;
  VLT_BIN_Reset(&key->privateKeyInfo);
  key->algorithm = VLT_PKEY_OTHER;
}

void VLT_PrivateKey_Free(VLT_PRIVATE_KEY *key) {
  if (key == nullptr) return;
  // The record's key bytes must go first, while the pointer to them can still be read.
  VLT_PrivateKey_Reset(key);
  VLT_free(key);
}

}  // extern "C"
