// Keys: the private-key record, and OpenSSL keys made from it or from a SubjectPublicKeyInfo.
#pragma once

#include "VortaAcPKI.h"
#include "vlt_der.h"
#include "owners.h"

namespace vlt {

// VLT_PKEY_* of an algorithm OID (contents octets).
int32_t keyAlgorithmOf(der::Span oidContents);
// The text CertInfo shows for a key algorithm: "RSA", "KCDSA", "ECDSA" or the dotted OID.
std::string keyAlgorithmText(der::Span oidContents);

// True when bytes are exactly one PrivateKeyInfo, nothing before or after it, and a key of a kind
// OpenSSL knows (RSA, EC) also decodes. algorithm receives its VLT_PKEY_*.
bool isCompletePrivateKeyInfo(der::Span bytes, int32_t &algorithm);

// VLT_PKEY_* of the key a record holds, read from its PrivateKeyInfo.
int32_t privateKeyAlgorithm(const VLT_PRIVATE_KEY *key);
// The OpenSSL key of a private-key record, or null.
PkeyPtr privateKeyOf(const VLT_PRIVATE_KEY *key);
// The OpenSSL key of a SubjectPublicKeyInfo (DER), or null.
PkeyPtr publicKeyOf(der::Span spki);

}  // namespace vlt
