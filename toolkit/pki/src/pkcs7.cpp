// PKCS#7 data and SignedData, and the hash algorithm of a certificate's signature.
#include "certificate.h"
#include "context.h"
#include "keys.h"
#include "rsasigned.h"

namespace vlt {
namespace {

// Gives 0 for a digest with no selector, and VLT_PKC_GetHashAlg takes that 0 as "unsupported"; a
// digest added here therefore needs a nonzero VLT_HASH_* value.
int hashSelectorOf(int digestNid) {
  switch (digestNid) {
    case NID_md5: return VLT_HASH_MD5;
    case NID_sha1: return VLT_HASH_SHA1;
    case NID_sha256: return VLT_HASH_SHA256;
    case NID_sha384: return VLT_HASH_SHA384;
    case NID_sha512: return VLT_HASH_SHA512;
    default: return 0;
  }
}

int signData(VLT_BIN *out, int hashAlgorithm, der::Span content, der::Span certificate, const VLT_PRIVATE_KEY *key) {
  MdPtr md = fetchMd(hashName(hashAlgorithm));
  if (!md) return VLT_ERR_PKI_UNSUPPORTED_ALGORITHM;
  X509Ptr signer = decodeCertificate(certificate);
  if (!signer) return VLT_ERR_PKI_BAD_CERTIFICATE;
  PkeyPtr pkey = privateKeyOf(key);
  // The key's algorithm decides the error: a KCDSA key is reported as unsupported, any other key
  // that yields no EVP key as bad.
  if (!pkey)
    return privateKeyAlgorithm(key) == VLT_PKEY_KCDSA ? VLT_ERR_PKI_UNSUPPORTED_ALGORITHM : VLT_ERR_PKI_BAD_KEY;
  // The certificate travels inside the message, so a key that does not match it would produce a
  // signature that fails against its own certificate.
  if (X509_check_private_key(signer.get(), pkey.get()) != 1) return VLT_ERR_PKI_BAD_KEY;
  // PKCS7_BINARY signs the content byte for byte, without line-ending translation;
  // PKCS7_NOSMIMECAP leaves out the S/MIME capabilities attribute.
  const int flags = PKCS7_BINARY | PKCS7_NOSMIMECAP;
  // PKCS7_PARTIAL leaves the structure open, so that the signer can be added with the chosen
  // digest; PKCS7_final then hashes the content and signs. The three calls have to stay in this
  // order.
  Pkcs7Ptr p7(PKCS7_sign_ex(nullptr, nullptr, nullptr, nullptr, flags | PKCS7_PARTIAL, libctx(), nullptr));
  if (!p7 || PKCS7_sign_add_signer(p7.get(), signer.get(), pkey.get(), md.get(), flags) == nullptr)
    return VLT_ERR_PKI_SIGN;
  // BIO_new_mem_buf refuses a null pointer, which an empty span may hold, so empty content is
  // passed as "" with length 0. The cast to int relies on the size check in
  // VLT_PKCS7_EncodeSigned.
  BioPtr data(BIO_new_mem_buf(content.empty() ? "" : reinterpret_cast<const char *>(content.data()),
                              static_cast<int>(content.size())));
  if (!data || PKCS7_final(p7.get(), data.get(), flags) != 1) return VLT_ERR_PKI_SIGN;
  Bytes der;
  if (!encodeDer(p7.get(), i2d_PKCS7, der)) return VLT_ERR_PKI_SIGN;
  return setBin(out, view(der));
}

// A signedData with its content and one signer whose certificate it carries; checked with that
// certificate's key only.
int verifySigned(der::Span signedData, Bytes &content, Bytes &signerDer) {
  der::Span first;
  // The element has to fill the whole input; bytes after it are refused, unlike in a key file.
  if (!der::firstElement(signedData, first) || first.size() != signedData.size()) return VLT_ERR_PKI_BAD_ENCODING;
  switch (verifyRsaSigned(first, content, signerDer)) {
    case RsaSigned::Verified: return 0;
    case RsaSigned::BadSignature: return VLT_ERR_PKI_BAD_SIGNATURE;
    case RsaSigned::NotHandled: break;  // any other form: libcrypto's parser decides
  }
  const unsigned char *p = first.data();
  Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, static_cast<long>(first.size())));
  // d2i_PKCS7 moves p past what it consumed, so p must end exactly at the end of the element. A
  // detached signature is refused because it has no content to hand back.
  if (!p7 || p != first.data() + first.size() || !PKCS7_type_is_signed(p7.get()) || PKCS7_get_detached(p7.get()))
    return VLT_ERR_PKI_BAD_ENCODING;
  STACK_OF(PKCS7_SIGNER_INFO) *signers = PKCS7_get_signer_info(p7.get());
  // One signer exactly, since the result has room for a single certificate.
  if (signers == nullptr || sk_PKCS7_SIGNER_INFO_num(signers) != 1) return VLT_ERR_PKI_BAD_ENCODING;
  // With no extra certificates passed in, the signer is looked up among those in the message
  // itself, so a message lacking its signer's certificate ends here.
  STACK_OF(X509) *found = PKCS7_get0_signers(p7.get(), nullptr, 0);
  if (found == nullptr) return VLT_ERR_PKI_BAD_ENCODING;
  X509 *signer = sk_X509_num(found) == 1 ? sk_X509_value(found, 0) : nullptr;
  const bool encoded = signer != nullptr && encodeDer(signer, i2d_X509, signerDer);
  sk_X509_free(found);  // the certificates belong to p7
  if (!encoded) return VLT_ERR_PKI_BAD_ENCODING;
  BioPtr out(BIO_new(BIO_s_mem()));
  if (!out) return VLT_ERR_PKI_NO_MEMORY;
  // No chain: who the signer is, the caller decides from the certificate handed back.
  if (PKCS7_verify(p7.get(), nullptr, nullptr, nullptr, out.get(), PKCS7_NOVERIFY | PKCS7_BINARY | PKCS7_NOCHAIN) != 1)
    return VLT_ERR_PKI_BAD_SIGNATURE;
  char *data = nullptr;
  // data points into the buffer of the memory BIO, so the content is copied before out is
  // released. Empty content gives n = 0 and an empty result.
  const long n = BIO_get_mem_data(out.get(), &data);
  content.assign(data, data + (n > 0 ? n : 0));
  return 0;
}

}  // namespace
}  // namespace vlt

using namespace vlt;

extern "C" {

int VLT_PKCS7_EncodeData(VLT_BIN *out, const VLT_BIN *data) {
  return guarded([&]() -> int {
    if (out == nullptr || data == nullptr) return VLT_ERR_PKI_INVALID_ARGUMENT;
    // Wraps from the inside out: three data bytes become a 5-byte OCTET STRING, then a 7-byte [0]
    // element, which follows the OID in the outer SEQUENCE.
    const der::Bytes content = der::tlv(der::contextTag(0, true), der::span(der::octetString(view(data))));
    return setBin(out, der::span(der::sequence({der::span(der::oid(kOidData)), der::span(content)})));
  });
}

int VLT_PKCS7_EncodeSigned(VLT_BIN *out, int hashAlgorithm, const VLT_BIN *dataContentInfo,
                           const VLT_BIN *signerCertificate, const VLT_PRIVATE_KEY *key, int reserved1, int reserved2) {
  return guarded([&]() -> int {
    if (out == nullptr || dataContentInfo == nullptr || signerCertificate == nullptr || key == nullptr ||
        reserved1 != 0 || reserved2 != 0)
      return VLT_ERR_PKI_INVALID_ARGUMENT;
    der::Span content;
    if (!dataContent(view(dataContentInfo), content)) return VLT_ERR_PKI_BAD_ENCODING;
    // signData passes the length to libcrypto as an int.
    if (content.size() > INT32_MAX) return VLT_ERR_PKI_TOO_LARGE;
    return signData(out, hashAlgorithm, content, view(signerCertificate), key);
  });
}

int VLT_PKCS7_VerifySigned(VLT_BIN *content, VLT_BIN *signerCertificate, const VLT_BIN *signedData) {
  return guarded([&]() -> int {
    if (signedData == nullptr || view(signedData).empty()) return VLT_ERR_PKI_INVALID_ARGUMENT;
    Bytes data, signer;
    const int rc = verifySigned(view(signedData), data, signer);
    // Neither output is written unless the signature verified. Either may be null when the caller
    // does not want it.
    if (rc != 0) return rc;
    if (content != nullptr) {
      if (const int set = setBin(content, view(data)); set != 0) return set;
    }
    return signerCertificate != nullptr ? setBin(signerCertificate, view(signer)) : 0;
  });
}

int VLT_PKC_GetHashAlg(int *algorithm, const VLT_BIN *certificate) {
  return guarded([&]() -> int {
    if (algorithm == nullptr || certificate == nullptr) return VLT_ERR_PKI_INVALID_ARGUMENT;
    X509Ptr x = decodeCertificate(view(certificate));
    if (!x) return VLT_ERR_PKI_BAD_CERTIFICATE;
    int digest = NID_undef, pkey = NID_undef;
    // Splits the signature algorithm into digest and key type: sha256WithRSAEncryption gives
    // NID_sha256, hence VLT_HASH_SHA256. Algorithms that name no separate digest, such as Ed25519,
    // leave it undefined and are reported as unsupported.
    if (!OBJ_find_sigid_algs(X509_get_signature_nid(x.get()), &digest, &pkey)) return VLT_ERR_PKI_UNSUPPORTED_ALGORITHM;
    const int selector = hashSelectorOf(digest);
    if (selector == 0) return VLT_ERR_PKI_UNSUPPORTED_ALGORITHM;
    *algorithm = selector;
    return 0;
  });
}

}  // extern "C"
