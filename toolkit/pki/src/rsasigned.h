// SignedData with one RSA signer, checked straight from its DER.
#pragma once

#include "owners.h"
#include "vlt_der.h"

namespace vlt {

enum class RsaSigned { Verified, BadSignature, NotHandled };

// A ContentInfo of type signedData with its content, exactly one signer, that signer's certificate
// among those carried, an RSA key and a SHA-1 or SHA-2 digest: checks the signature (and the
// messageDigest attribute when there are signed attributes) and gives content and the signer's
// certificate. NotHandled for every other structure, which the caller passes to libcrypto's full
// parser. Decoding a certificate through libcrypto sets up a public-key decoder each time, which
// costs more than the RSA check itself; reading the few fields needed here does not.
RsaSigned verifyRsaSigned(der::Span signedData, Bytes &content, Bytes &signerDer);

inline constexpr const char *kOidData = "1.2.840.113549.1.7.1";

// A data ContentInfo (SEQUENCE { OID data, [0] EXPLICIT OCTET STRING }) and its content.
bool dataContent(der::Span contentInfo, der::Span &content);

// The subject Name element of a certificate (DER), without decoding its key.
bool subjectNameOf(der::Span certificate, der::Span &name);

}  // namespace vlt
