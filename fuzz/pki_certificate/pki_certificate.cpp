// Every text of the record ends inside its field; a decoded certificate encodes back to the bytes
// it was read from.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "VortaAcPKI.h"
#include "omk/vlt_bin.h"

namespace {

// N is deduced from the array, so the search covers exactly the field. A pointer member would not
// compile here.
template <size_t N>
void checkText(const char (&field)[N]) {
  if (std::memchr(field, '\0', N) == nullptr) std::abort();
}

// A text field added to CertInfo is checked only once it is listed here.
void checkRecord(const CertInfo &i) {
  checkText(i.serialText), checkText(i.signatureAlgorithm), checkText(i.issuer), checkText(i.validFrom);
  checkText(i.validTo), checkText(i.subject), checkText(i.subjectKeyAlgorithm), checkText(i.subjectPublicKey);
  checkText(i.signature), checkText(i.authorityKeyIdentifier), checkText(i.subjectKeyIdentifier);
  checkText(i.keyUsageDescription), checkText(i.privateKeyUsagePeriodFrom), checkText(i.privateKeyUsagePeriodTo);
  checkText(i.policyIdentifier), checkText(i.cpsUri), checkText(i.userNotice), checkText(i.subjectAltName);
  checkText(i.vidHashAlgorithm), checkText(i.vid), checkText(i.issuerAltName), checkText(i.basicConstraints);
  checkText(i.extendedKeyUsage), checkText(i.crlDistributionPoints), checkText(i.authorityInfoAccess);
  checkText(i.netscapeCertType);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  auto info = std::make_unique<CertInfo>();
  // With no zero byte beforehand, a text field that a successful extraction leaves unwritten fails
  // checkText; zeroed memory would pass as an empty text.
  std::memset(info.get(), 0xff, sizeof(CertInfo));
  if (VLT_ExtractCertInfo(0, 0, data, static_cast<uint32_t>(size), 1, info.get()) == 0) checkRecord(*info);

  VLT_BIN der{static_cast<uint32_t>(size), const_cast<uint8_t *>(data)};
  VLT_ASN_PDU *pdu = nullptr;
  if (size > 0 && VLT_ASN_DecodePDU(&pdu, &der, VLT_ASN_CERTIFICATE) == 0) {
    omk::ScopedBin again;
    // The encoding may be shorter than the input: a 500-byte certificate with 3 bytes behind it
    // may come back as 500 bytes, and just those are compared. The length test comes first to keep
    // memcmp inside data.
    if (VLT_ASN_EncodePDU(again.get(), pdu, VLT_ASN_CERTIFICATE) != 0 || again->length > size ||
        std::memcmp(again->value, data, again->length) != 0)
      std::abort();
    VLT_ASN_FreePDU(pdu, VLT_ASN_CERTIFICATE);
  }
  int algorithm = 0;
  // Runs even when nothing decoded; the result is ignored, so only a crash counts.
  VLT_PKC_GetHashAlg(&algorithm, &der);
  return 0;
}
