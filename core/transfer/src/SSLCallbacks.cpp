/*
 * Builds the one callback table of the SSL client and implements its certificate slots. The slots
 * that would need a key or certificate of the core's own refuse. Of the others, verifyCertificate
 * checks the server's chain against the HTTPS anchors, while verifySignature and encryptMessage
 * decode the certificate they are given and use its public key without looking at the chain. Each
 * slot tests its pointers first and answers kMissing for a null one, before any other refusal.
 */
#include "SSLCallbacks.h"

#include <span>
#include <vector>

#include "HttpsTrustAnchors.h"
#include "SSLTrace.h"
#include "VortaAcPKI.h"
#include "omk/vlt_bin.h"

namespace omk::transfer {
namespace {

constexpr int kMissing = VLT_SSL_ERR_INVALID_INPUT;
constexpr int kRsaSignRaw = VLT_RSA_PKCS1_V15_RAW_SIGN;
constexpr int kRsaEncrypt = VLT_RSA_PKCS1_V15_ENCRYPT;

// Owns one decoded certificate. publicKeyOf returns a pointer into the PDU, so the object has to
// outlive every use of the key; the slots keep it as a local until the toolkit call has returned.
struct CertificatePdu {
  VLT_ASN_PDU *pdu = nullptr;
  ~CertificatePdu() { VLT_ASN_FreePDU(pdu, VLT_ASN_CERTIFICATE); }
  // The certificate's subject public key, or null when it does not decode or has none.
  const VLT_BIN *publicKeyOf(const VLT_BIN *certificate) {
    if (VLT_ASN_DecodePDU(&pdu, certificate, VLT_ASN_CERTIFICATE) != 0 || pdu == nullptr) return nullptr;
    return pdu->subjectPublicKey.length == 0 ? nullptr : &pdu->subjectPublicKey;
  }
};

VLT_SSL_CALLBACKS makeTable() {
  // The empty braces zero the table, which is what leaves the slots not assigned below null.
  VLT_SSL_CALLBACKS table{};
  table.certcb_verifycertificate = verifyCertificate;
  table.certcb_getselfcertificate = getSelfCertificate;
  table.certcb_computesignature = computeSignature;
  table.certcb_verifysignature = verifySignature;
  table.certcb_encryptmessage = encryptMessage;
  table.certcb_decryptmessage = decryptMessage;
  table.certcb_getcadnlist = getCaDnList;
  table.tracecb_print = tracePrint;
  table.tracecb_hexdump = traceHexdump;
  table.tracecb_record = traceRecord;
  return table;
}

}  // namespace

const VLT_SSL_CALLBACKS &coreCallbacks() {
  // Built on the first call, once even when threads race for it, and valid for the rest of the
  // program, so its address can be handed to the library.
  static const VLT_SSL_CALLBACKS table = makeTable();
  return table;
}

int verifyCertificate(int peerKind, const VLT_BLIST *chain) {
  if (chain == nullptr) return kMissing;
  if (peerKind != VLT_SSL_CERT_KIND_X509) return -1;
  std::vector<std::span<const uint8_t>> certificates;
  // The spans only view the list's bytes, so the chain must stay unchanged until verifyServerChain
  // returns. The order of the list is kept.
  for (const VLT_BLIST *node = chain; node != nullptr; node = node->next) certificates.push_back(omk::bytesOf(node->item));
  const ObjectList anchors = loadHttpsTrustAnchors();
  return verifyServerChain(certificates, anchors.get()) == 0 ? 0 : -1;
}

int getSelfCertificate(unsigned char *ownKind, VLT_BLIST **chain, const VLT_BLIST *) {
  if (ownKind == nullptr || chain == nullptr) return kMissing;
  // The outputs stay untouched; the code says that there is no certificate, where the other
  // refusals answer a plain -1.
  return VLT_SSL_ERR_NO_CERTIFICATE;
}

int computeSignature(VLT_BIN *signature, int, const VLT_BIN *digest) {
  if (signature == nullptr || digest == nullptr) return kMissing;
  return -1;
}

int verifySignature(const VLT_BIN *signature, int mode, const VLT_BIN *digest, int peerKind,
                    const VLT_BIN *certificate) {
  if (signature == nullptr || digest == nullptr || certificate == nullptr) return kMissing;
  if (mode != 1 || peerKind != VLT_SSL_CERT_KIND_X509) return -1;
  CertificatePdu decoded;
  const VLT_BIN *publicKey = decoded.publicKeyOf(certificate);
  if (publicKey == nullptr) return -1;
  // Every non-zero status becomes -1, so a wrong signature and a toolkit failure look alike to the
  // library. encryptMessage instead passes the toolkit's status on.
  return VLT_CSP_VerifySignature(signature, digest, publicKey, kRsaSignRaw, 0) == 0 ? 0 : -1;
}

int encryptMessage(VLT_BIN *out, int mode, const VLT_BIN *premaster, int peerKind, const VLT_BIN *certificate) {
  if (out == nullptr || premaster == nullptr || certificate == nullptr) return kMissing;
  if (mode != 1 || peerKind != VLT_SSL_CERT_KIND_X509) return -1;
  CertificatePdu decoded;
  const VLT_BIN *publicKey = decoded.publicKeyOf(certificate);
  if (publicKey == nullptr) return -1;
  return VLT_CSP_PublicEncrypt(out, premaster, publicKey, kRsaEncrypt, 0);
}

int decryptMessage(VLT_BIN *out, int, const VLT_BIN *encrypted) {
  if (out == nullptr || encrypted == nullptr) return kMissing;
  return -1;
}

int getCaDnList(VLT_BLIST **names) {
  if (names == nullptr) return kMissing;
  // *names is read before it is written, so the caller must have initialised it. Clearing it
  // afterwards keeps the caller from using or freeing the old list again.
  VLT_SSL_BLIST_Free(*names);
  *names = nullptr;
  return -1;
}

}  // namespace omk::transfer
