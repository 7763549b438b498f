// Decoding certificates in the toolkit's context.
#pragma once

#include "vlt_der.h"
#include "owners.h"

namespace vlt {

// The certificate at the start of der (bytes after its structure are ignored); null when der does
// not start with a certificate. element receives the certificate's own bytes.
X509Ptr decodeCertificate(der::Span der, der::Span *element = nullptr);

// The SubjectPublicKeyInfo DER of a certificate.
Bytes subjectPublicKeyInfo(X509 *certificate);

}  // namespace vlt
