// Certificates and public keys as records.
#include "certificate.h"
#include "context.h"
#include "keys.h"

namespace vlt {
namespace {

// Best effort: no failure is reported, and a field that cannot be worked out keeps the value it
// had, 0 in a record from VLT_ASN_DecodePDU. The algorithm comes from the OID and the size from
// the loaded key, so a key that cannot be loaded can still show its algorithm.
void fillKey(VLT_ASN_PDU &pdu, der::Span spki) {
  // SubjectPublicKeyInfo ::= SEQUENCE { algorithm AlgorithmIdentifier, subjectPublicKey BIT STRING }
  der::Reader outer(spki), info, algorithm;
  der::Span oid;
  if (outer.expect(der::kSequence, info) && info.expect(der::kSequence, algorithm) && algorithm.expect(der::kOid, oid))
    pdu.publicKeyAlgorithm = keyAlgorithmOf(oid);
  if (PkeyPtr key = publicKeyOf(spki)) pdu.publicKeyBits = EVP_PKEY_get_bits(key.get());
}

int decode(VLT_ASN_PDU &pdu, der::Span bytes, int type) {
  pdu.type = type;
  if (type == VLT_ASN_CERTIFICATE) {
    der::Span element;
    X509Ptr x = decodeCertificate(bytes, &element);
    if (!x) return VLT_ERR_PKI_BAD_CERTIFICATE;
    const Bytes spki = subjectPublicKeyInfo(x.get());
    if (spki.empty()) return VLT_ERR_PKI_BAD_CERTIFICATE;
    if (int rc = setBin(&pdu.der, element); rc != 0) return rc;
    if (int rc = setBin(&pdu.subjectPublicKey, der::span(spki)); rc != 0) return rc;
    fillKey(pdu, der::span(spki));
    return 0;
  }
  if (type == VLT_ASN_SUBJECT_PUBLIC_KEY_INFO) {
    der::Span element;
    // Bytes after the first element are dropped here, as decodeCertificate does for a certificate.
    if (!der::firstElement(bytes, element)) return VLT_ERR_PKI_BAD_ENCODING;
    const unsigned char *p = element.data();
    // The decoded key serves as a check of the structure; the record takes the original element,
    // once as der and once as subjectPublicKey.
    X509PubkeyPtr key(d2i_X509_PUBKEY(nullptr, &p, static_cast<long>(element.size())));
    if (!key) return VLT_ERR_PKI_BAD_ENCODING;
    if (int rc = setBin(&pdu.der, element); rc != 0) return rc;
    if (int rc = setBin(&pdu.subjectPublicKey, element); rc != 0) return rc;
    fillKey(pdu, element);
    return 0;
  }
  return VLT_ERR_PKI_INVALID_ARGUMENT;
}

}  // namespace
}  // namespace vlt

using namespace vlt;

extern "C" {

int VLT_ASN_DecodePDU(VLT_ASN_PDU **pdu, const VLT_BIN *der, int type) {
  return guarded([&]() -> int {
    if (pdu == nullptr || der == nullptr || view(der).empty()) return VLT_ERR_PKI_INVALID_ARGUMENT;
    auto *record = static_cast<VLT_ASN_PDU *>(VLT_calloc(1, sizeof(VLT_ASN_PDU)));
    if (record == nullptr) return VLT_ERR_PKI_NO_MEMORY;
    // A failing decode may have filled some buffers already. The zeroed record lets
    // VLT_ASN_FreePDU reset set and unset ones alike, and *pdu is written after success alone.
    if (int rc = decode(*record, view(der), type); rc != 0) {
      VLT_ASN_FreePDU(record, type);
      return rc;
    }
    *pdu = record;
    return 0;
  });
}

int VLT_ASN_EncodePDU(VLT_BIN *out, const VLT_ASN_PDU *pdu, int type) {
  return guarded([&]() -> int {
    if (out == nullptr || pdu == nullptr) return VLT_ERR_PKI_INVALID_ARGUMENT;
    if (type == VLT_ASN_SUBJECT_PUBLIC_KEY_INFO) {
      // Either kind of record can give its SubjectPublicKeyInfo, since decode fills this field for
      // both; a certificate can come from a certificate record only.
      if (view(&pdu->subjectPublicKey).empty()) return VLT_ERR_PKI_INVALID_ARGUMENT;
      return setBin(out, view(&pdu->subjectPublicKey));
    }
    if (type == VLT_ASN_CERTIFICATE && pdu->type == VLT_ASN_CERTIFICATE && !view(&pdu->der).empty())
      return setBin(out, view(&pdu->der));
    return VLT_ERR_PKI_INVALID_ARGUMENT;
  });
}

// The type is not needed: both kinds own the same two buffers.
void VLT_ASN_FreePDU(VLT_ASN_PDU *pdu, int /*type*/) {
  if (pdu == nullptr) return;
  VLT_BIN_Reset(&pdu->der);
  VLT_BIN_Reset(&pdu->subjectPublicKey);
  VLT_free(pdu);
}

}  // extern "C"
