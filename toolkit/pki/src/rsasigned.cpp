/*
 * Checks an RSA signature on a SignedData by walking its DER with nested readers, leaving to
 * libcrypto the key decoding, the hashing and the RSA operation. verifyRsaSigned peels the
 * envelope, reads the one signer, finds the certificate it names, and then compares digest and
 * signature. The parsing helpers return false for a structure they do not accept, which
 * verifyRsaSigned turns into NotHandled; BadSignature comes only after structure, key and digest
 * algorithm have been accepted. The spans passed between the steps point into the input, so they
 * hold only as long as it does.
 */
#include "rsasigned.h"

#include <openssl/rsa.h>

#include "context.h"

namespace vlt {
namespace {

constexpr const char *kOidSignedData = "1.2.840.113549.1.7.2";
constexpr const char *kOidMessageDigest = "1.2.840.113549.1.9.4";
constexpr const char *kOidRsaEncryption = "1.2.840.113549.1.1.1";

// Ties a digest OID to the name it is fetched by and to the OID of RSA combined with that digest,
// so one lookup settles both the hash and the signature algorithm allowed with it.
struct Digest {
  const char *oid;
  const char *name;
  const char *rsaSignatureOid;
};
constexpr Digest kDigests[] = {
    {"1.3.14.3.2.26", "SHA1", "1.2.840.113549.1.1.5"},
    {"2.16.840.1.101.3.4.2.1", "SHA256", "1.2.840.113549.1.1.11"},
    {"2.16.840.1.101.3.4.2.2", "SHA384", "1.2.840.113549.1.1.12"},
    {"2.16.840.1.101.3.4.2.3", "SHA512", "1.2.840.113549.1.1.13"},
};

// AlgorithmIdentifier: the OID; parameters are not looked at.
bool algorithm(der::Reader &in, der::Span &oid) {
  der::Reader id;
  return in.expect(der::kSequence, id) && id.expect(der::kOid, oid);
}

struct SignerInfo {
  der::Span issuer, serial;  // whole elements
  const Digest *digest = nullptr;
  der::Span attributes;  // the whole [0] element, or empty when absent
  der::Span signature;
};

// Reads the fields in their fixed DER order, since each expect consumes an element and the next
// one starts where it ended. False also when bytes are left over at the end.
bool readSignerInfo(der::Span contents, SignerInfo &out) {
  der::Reader in(contents), issuerAndSerial;
  der::Span version, ignored, digestOid, signatureOid;
  if (!in.expect(der::kInteger, version) || !in.expect(der::kSequence, issuerAndSerial) ||
      !issuerAndSerial.expect(der::kSequence, ignored, &out.issuer) ||
      !issuerAndSerial.expect(der::kInteger, ignored, &out.serial) || !issuerAndSerial.done() ||
      !algorithm(in, digestOid))
    return false;
  for (const Digest &d : kDigests)
    if (der::isOid(digestOid, d.oid)) out.digest = &d;
  if (out.digest == nullptr) return false;
  uint8_t tag = 0;
  // Optional signed attributes. The whole element is kept, tag included, because verifyRsaSigned
  // later needs its exact encoding with another first byte.
  if (in.peek(tag) && tag == der::contextTag(0, true) && !in.any(tag, ignored, &out.attributes)) return false;
  // The signature algorithm is either plain rsaEncryption or the combination with the signer's own
  // digest: a SHA256 signer may name 1.2.840.113549.1.1.11, but not the SHA512 form ending in 13.
  if (!algorithm(in, signatureOid) ||
      !(der::isOid(signatureOid, kOidRsaEncryption) || der::isOid(signatureOid, out.digest->rsaSignatureOid)))
    return false;
  if (!in.expect(der::kOctetString, out.signature)) return false;
  // Optional unsigned attributes, which the signature does not cover, are stepped over.
  if (in.peek(tag) && tag == der::contextTag(1, true) && !in.any(tag, ignored)) return false;
  return in.done();
}

// Fields of a certificate, as elements of its DER.
struct CertificateFields {
  der::Span serial, issuer, subject, rsaPublicKey;
};

// The serial, issuer and subject of a certificate; tbs is left at the SubjectPublicKeyInfo.
bool readNames(der::Span whole, der::Reader &tbs, CertificateFields &out) {
  der::Reader certificate(whole), outer;
  der::Span ignored;
  uint8_t tag = 0;
  if (!certificate.expect(der::kSequence, outer) || !certificate.done() || !outer.expect(der::kSequence, tbs)) return false;
  if (tbs.peek(tag) && tag == der::contextTag(0, true) && !tbs.any(tag, ignored)) return false;  // version
  // The elements passed over without keeping them are the signature algorithm, between serial and
  // issuer, and the validity, between issuer and subject.
  return tbs.expect(der::kInteger, ignored, &out.serial) && tbs.expect(der::kSequence, ignored) &&
         tbs.expect(der::kSequence, ignored, &out.issuer) && tbs.expect(der::kSequence, ignored) &&
         tbs.expect(der::kSequence, ignored, &out.subject);
}

// Continues where readNames leaves tbs. A certificate with a key other than RSA gives false, so it
// can never be picked as the signer's.
bool readCertificate(der::Span whole, CertificateFields &out) {
  der::Reader tbs, spki, keyAlgorithm;
  der::Span keyOid, bits;
  if (!readNames(whole, tbs, out) || !tbs.expect(der::kSequence, spki) || !spki.expect(der::kSequence, keyAlgorithm) ||
      !keyAlgorithm.expect(der::kOid, keyOid) || !der::isOid(keyOid, kOidRsaEncryption) ||
      !spki.expect(der::kBitString, bits) || !spki.done())
    return false;
  // The first content byte of a BIT STRING counts the unused bits at its end; a key is whole
  // bytes, so it must be 0, and the key itself starts at the second byte.
  if (bits.empty() || bits[0] != 0) return false;  // no unused bits
  out.rsaPublicKey = bits.subspan(1);
  return true;
}

// The value of the first messageDigest attribute.
bool messageDigestOf(der::Span attributes, der::Span &digest) {
  der::Reader element(attributes), set;
  uint8_t tag = 0;
  der::Span contents;
  // Strips the outer [0] element; its contents are the attributes, one SEQUENCE after another.
  if (!element.any(tag, contents)) return false;
  set = der::Reader(contents);
  while (!set.done()) {
    der::Reader attribute, values;
    der::Span type;
    if (!set.expect(der::kSequence, attribute) || !attribute.expect(der::kOid, type) ||
        !attribute.expect(der::kSet, values))
      return false;
    if (der::isOid(type, kOidMessageDigest)) return values.expect(der::kOctetString, digest);
  }
  return false;
}

// d2i_PublicKey moves p past what it decoded, so p must land exactly at the end: trailing bytes,
// like a failed decoding, give null.
PkeyPtr rsaPublicKey(der::Span rsaPublicKey) {
  const unsigned char *p = rsaPublicKey.data();
  PkeyPtr key(d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(rsaPublicKey.size())));
  if (p != rsaPublicKey.data() + rsaPublicKey.size()) return nullptr;
  return key;
}

// Hashes first and then verifies the finished digest, because EVP_PKEY_verify takes a digest and
// not the message.
bool rsaVerify(EVP_PKEY *key, const EVP_MD *md, der::Span signedBytes, der::Span signature) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!EVP_Digest(signedBytes.data(), signedBytes.size(), digest, &length, md, nullptr)) return false;
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(libctx(), key, nullptr));
  return ctx && EVP_PKEY_verify_init(ctx.get()) > 0 && EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) > 0 &&
         EVP_PKEY_CTX_set_signature_md(ctx.get(), md) > 0 &&
         EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(), digest, length) == 1;
}

}  // namespace

// Stops before the public key, so it works for certificates of any key type. On failure name is
// left as it was.
bool subjectNameOf(der::Span certificate, der::Span &name) {
  der::Reader tbs;
  CertificateFields fields;
  if (!readNames(certificate, tbs, fields)) return false;
  name = fields.subject;
  return true;
}

// Each level must be used up by its one expected element, so extra data beside the content is
// refused.
bool dataContent(der::Span contentInfo, der::Span &content) {
  der::Reader outer(contentInfo), info, explicitContent;
  der::Span oid;
  return outer.expect(der::kSequence, info) && outer.done() && info.expect(der::kOid, oid) &&
         der::equal(oid, der::span(der::oidContents(kOidData))) &&
         info.expect(der::contextTag(0, true), explicitContent) && info.done() &&
         explicitContent.expect(der::kOctetString, content) && explicitContent.done();
}

// content and signerDer are assigned only right before Verified is returned; with any other result
// they keep what they held.
RsaSigned verifyRsaSigned(der::Span signedData, Bytes &content, Bytes &signerDer) {
  der::Reader outer(signedData), contentInfo, explicitSigned, sd, signerInfos;
  der::Span oid, version, digestAlgorithms, encapsulated, encapsulatedWhole, data, certificates, signerInfo;
  if (!outer.expect(der::kSequence, contentInfo) || !outer.done() || !contentInfo.expect(der::kOid, oid) ||
      !der::isOid(oid, kOidSignedData) || !contentInfo.expect(der::contextTag(0, true), explicitSigned) ||
      !contentInfo.done() || !explicitSigned.expect(der::kSequence, sd) || !explicitSigned.done() ||
      !sd.expect(der::kInteger, version) || !sd.expect(der::kSet, digestAlgorithms) ||
      !sd.expect(der::kSequence, encapsulated, &encapsulatedWhole) || !dataContent(encapsulatedWhole, data) ||
      !sd.expect(der::contextTag(0, true), certificates))
    return RsaSigned::NotHandled;
  uint8_t tag = 0;
  der::Span ignored;
  // Optional revocation lists are skipped without being read.
  if (sd.peek(tag) && tag == der::contextTag(1, true) && !sd.any(tag, ignored)) return RsaSigned::NotHandled;
  SignerInfo signer;
  if (!sd.expect(der::kSet, signerInfos) || !sd.done() || !signerInfos.expect(der::kSequence, signerInfo) ||
      !signerInfos.done() || !readSignerInfo(signerInfo, signer))
    return RsaSigned::NotHandled;

  // The signer's certificate: the one whose issuer and serial the signer names.
  der::Reader carried(certificates);
  der::Span certificate;
  CertificateFields fields;
  bool found = false;
  while (!found && !carried.done()) {
    der::Span contents, whole;
    // An element that is not a plain certificate SEQUENCE ends the attempt, even if a matching
    // certificate would follow it.
    if (!carried.any(tag, contents, &whole) || tag != der::kSequence) return RsaSigned::NotHandled;
    CertificateFields candidate;
    // Issuer and serial are compared as whole DER elements, byte for byte, so the same name in
    // another encoding does not match and ends in NotHandled.
    if (readCertificate(whole, candidate) && der::equal(candidate.serial, signer.serial) &&
        der::equal(candidate.issuer, signer.issuer)) {
      certificate = whole;
      fields = candidate;
      found = true;
    }
  }
  if (!found) return RsaSigned::NotHandled;

  PkeyPtr key = rsaPublicKey(fields.rsaPublicKey);
  MdPtr md = fetchMd(signer.digest->name);
  if (!key || !md) return RsaSigned::NotHandled;
  // With signed attributes, the signature covers them (as a SET) and they carry the content's digest.
  Bytes signedAttributes;
  der::Span signedBytes = data;
  if (!signer.attributes.empty()) {
    der::Span messageDigest;
    if (!messageDigestOf(signer.attributes, messageDigest)) return RsaSigned::NotHandled;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(data.data(), data.size(), digest, &length, md.get(), nullptr)) return RsaSigned::NotHandled;
    // This ties the content to the attributes: the signature below covers only the attributes, so
    // without the comparison the content could differ unnoticed.
    if (!der::equal(messageDigest, der::Span(digest, length))) return RsaSigned::BadSignature;
    signedAttributes.assign(signer.attributes.begin(), signer.attributes.end());
    // The attributes are signed as a SET but carried under the [0] tag. Both tags take one byte,
    // so replacing 0xA0 with 0x31 in a copy is enough and the length bytes stay valid.
    signedAttributes[0] = der::kSet;
    signedBytes = der::span(signedAttributes);
  }
  if (!rsaVerify(key.get(), md.get(), signedBytes, signer.signature)) return RsaSigned::BadSignature;
  content.assign(data.begin(), data.end());
  signerDer.assign(certificate.begin(), certificate.end());
  return RsaSigned::Verified;
}

}  // namespace vlt
