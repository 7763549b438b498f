// The certificate information record.
#include <algorithm>
#include <cstring>
#include <memory>

#include "ansi_field.h"
#include "certificate.h"
#include "certtext.h"
#include "context.h"
#include "keys.h"
#include "rsasigned.h"

namespace vlt {
namespace {

// Copies a UTF-8 text into a fixed field, in the ANSI code page; a longer text is cut after a whole
// character.
template <size_t N>
void put(char (&field)[N], std::string_view text) {
  // One byte is kept for the terminator: a char[8] field takes at most 7 bytes of text. ansiField
  // holds to that capacity, which keeps both writes below inside the field.
  const std::string ansi = text::ansiField(text, N - 1);
  std::memcpy(field, ansi.data(), ansi.size());
  field[ansi.size()] = '\0';
}

// The separator goes in only between two non-empty texts, so a list can start from "" and an empty
// piece leaves no stray comma.
std::string join(std::string a, std::string_view b) {
  if (!a.empty() && !b.empty()) a += ", ";
  a += b;
  return a;
}

// An extension decoded by OpenSSL, released by its own free function.
template <typename T, auto Free>
Owner<T, Free> extension(X509 *x, int nid) {
  // X509_get_ext_d2i gives null when the extension is absent, occurs twice or does not decode; the
  // callers treat all three alike and leave their fields as they were.
  return Owner<T, Free>(static_cast<T *>(X509_get_ext_d2i(x, nid, nullptr, nullptr)));
}

inline void freeGeneralNames(GENERAL_NAMES *g) { GENERAL_NAMES_free(g); }
inline void freePolicies(CERTIFICATEPOLICIES *p) { CERTIFICATEPOLICIES_free(p); }
inline void freeEku(EXTENDED_KEY_USAGE *e) { EXTENDED_KEY_USAGE_free(e); }
inline void freeCrlDp(CRL_DIST_POINTS *c) { CRL_DIST_POINTS_free(c); }
inline void freeAia(AUTHORITY_INFO_ACCESS *a) { AUTHORITY_INFO_ACCESS_free(a); }

void fillSerial(X509 *x, CertInfo &info) {
  const ASN1_INTEGER *serial = X509_get0_serialNumber(x);
  const der::Span bytes(serial->data, static_cast<size_t>(std::max(serial->length, 0)));
  put(info.serialText, text::hexLower(bytes));
  uint32_t low = 0;
  // The low 32 bits of the big-endian serial: for 01 02 03 04 05 the loop starts at index 1 and
  // gives 0x02030405. Serials of up to four bytes fit whole.
  for (size_t i = bytes.size() > 4 ? bytes.size() - 4 : 0; i < bytes.size(); ++i) low = (low << 8) | bytes[i];
  info.serialNumber = low;
}

void fillKey(X509 *x, CertInfo &info) {
  ASN1_OBJECT *algorithm = nullptr;
  const unsigned char *key = nullptr;
  int keyLength = 0;
  if (X509_PUBKEY_get0_param(&algorithm, &key, &keyLength, nullptr, X509_get_X509_PUBKEY(x)) != 1) return;
  put(info.subjectKeyAlgorithm,
      keyAlgorithmText(der::Span(OBJ_get0_data(algorithm), OBJ_length(algorithm))));
  put(info.subjectPublicKey, text::hexUpper({key, static_cast<size_t>(keyLength)}));
  const EVP_PKEY *pkey = X509_get0_pubkey(x);
  // Without a key that OpenSSL can load, the length is that of the whole encoded key contents: 65
  // octets give 520.
  info.publicKeyLength = pkey != nullptr ? EVP_PKEY_get_bits(pkey) : keyLength * 8;
}

void fillKeyUsage(X509 *x, CertInfo &info) {
  // X509_get_key_usage returns all bits set for a certificate without the extension, which would
  // list every name below; hence the flag is tested first.
  if ((X509_get_extension_flags(x) & EXFLAG_KUSAGE) == 0) return;
  static constexpr struct {
    uint32_t bit;
    const char *name;
  } kBits[] = {
      {KU_DIGITAL_SIGNATURE, "digitalSignature"}, {KU_NON_REPUDIATION, "nonRepudiation"},
      {KU_KEY_ENCIPHERMENT, "keyEncipherment"},   {KU_DATA_ENCIPHERMENT, "dataEncipherment"},
      {KU_KEY_AGREEMENT, "keyAgreement"},         {KU_KEY_CERT_SIGN, "keyCertSign"},
      {KU_CRL_SIGN, "cRLSign"},                   {KU_ENCIPHER_ONLY, "encipherOnly"},
      {KU_DECIPHER_ONLY, "decipherOnly"},
  };
  const uint32_t usage = X509_get_key_usage(x);
  std::string names;
  // Names follow the order of the table: usage 0x06 gives "keyCertSign, cRLSign".
  for (const auto &b : kBits)
    if (usage & b.bit) names = join(names, b.name);
  info.keyUsage = static_cast<int32_t>(usage);
  put(info.keyUsageDescription, names);
}

// The count covers all policies, the identifier is the first policy's, and the CPS URI and notice
// are the first found in any policy, so they may belong to a policy other than the one identified.
void fillPolicies(X509 *x, CertInfo &info) {
  auto policies = extension<CERTIFICATEPOLICIES, freePolicies>(x, NID_certificate_policies);
  if (!policies) return;
  const int count = sk_POLICYINFO_num(policies.get());
  info.policyCount = count;
  if (count <= 0) return;
  put(info.policyIdentifier, text::object(sk_POLICYINFO_value(policies.get(), 0)->policyid, false));
  bool haveCps = false, haveNotice = false;
  for (int i = 0; i < count; ++i) {
    const POLICYINFO *policy = sk_POLICYINFO_value(policies.get(), i);
    // sk_POLICYQUALINFO_num gives -1 for a null stack, so a policy without qualifiers skips this
    // loop.
    for (int j = 0; j < sk_POLICYQUALINFO_num(policy->qualifiers); ++j) {
      const POLICYQUALINFO *q = sk_POLICYQUALINFO_value(policy->qualifiers, j);
      const int nid = OBJ_obj2nid(q->pqualid);
      if (nid == NID_id_qt_cps && !haveCps) {
        put(info.cpsUri, text::utf8(q->d.cpsuri));
        haveCps = true;
      } else if (nid == NID_id_qt_unotice && !haveNotice && q->d.usernotice->exptext != nullptr) {
        // Notices without explicit text are passed over, so a later one can still fill the field.
        put(info.userNotice, text::utf8(q->d.usernotice->exptext));
        haveNotice = true;
      }
    }
  }
}

void fillAltNames(X509 *x, CertInfo &info) {
  if (auto san = extension<GENERAL_NAMES, freeGeneralNames>(x, NID_subject_alt_name)) {
    put(info.subjectAltName, text::generalNames(san.get()));
    for (int i = 0; i < sk_GENERAL_NAME_num(san.get()); ++i) {
      const GENERAL_NAME *g = sk_GENERAL_NAME_value(san.get(), i);
      // A fresh object for each name keeps a real name or algorithm read from one entry out of the
      // next.
      text::IdentifyData id;
      // The type is checked before the otherName member of the union is read. identifyData also
      // succeeds with a real name alone, so the search goes on until an entry has a VID.
      if (g->type == GEN_OTHERNAME && text::identifyData(g->d.otherName, id) && !id.vid.empty()) {
        put(info.vidHashAlgorithm, id.vidHashAlgorithm);
        put(info.vid, id.vid);
        break;
      }
    }
  }
  if (auto ian = extension<GENERAL_NAMES, freeGeneralNames>(x, NID_issuer_alt_name))
    put(info.issuerAltName, text::generalNames(ian.get()));
}

void fillOtherExtensions(X509 *x, CertInfo &info) {
  if (const ASN1_OCTET_STRING *aki = X509_get0_authority_key_id(x))
    put(info.authorityKeyIdentifier, text::hexUpper({aki->data, static_cast<size_t>(aki->length)}));
  if (const ASN1_OCTET_STRING *ski = X509_get0_subject_key_id(x))
    put(info.subjectKeyIdentifier, text::hexUpper({ski->data, static_cast<size_t>(ski->length)}));

  if (auto period = Owner<PKEY_USAGE_PERIOD, PKEY_USAGE_PERIOD_free>(static_cast<PKEY_USAGE_PERIOD *>(
          X509_get_ext_d2i(x, NID_private_key_usage_period, nullptr, nullptr)))) {
    put(info.privateKeyUsagePeriodFrom, text::time(period->notBefore));
    put(info.privateKeyUsagePeriodTo, text::time(period->notAfter));
  }

  if (auto bc = Owner<BASIC_CONSTRAINTS, BASIC_CONSTRAINTS_free>(static_cast<BASIC_CONSTRAINTS *>(
          X509_get_ext_d2i(x, NID_basic_constraints, nullptr, nullptr)))) {
    std::string s = bc->ca ? "CA:TRUE" : "CA:FALSE";
    // A limit of 0 differs from no limit: "CA:TRUE, pathlen:0" against "CA:TRUE".
    if (bc->pathlen != nullptr) s += ", pathlen:" + std::to_string(ASN1_INTEGER_get(bc->pathlen));
    put(info.basicConstraints, s);
  }

  if (auto eku = extension<EXTENDED_KEY_USAGE, freeEku>(x, NID_ext_key_usage)) {
    std::string s;
    for (int i = 0; i < sk_ASN1_OBJECT_num(eku.get()); ++i) s = join(s, text::object(sk_ASN1_OBJECT_value(eku.get(), i), true));
    put(info.extendedKeyUsage, s);
  }

  if (auto crl = extension<CRL_DIST_POINTS, freeCrlDp>(x, NID_crl_distribution_points)) {
    std::string s;
    for (int i = 0; i < sk_DIST_POINT_num(crl.get()); ++i) {
      // Type 0 marks a full name; a point with a name relative to the CRL issuer, or with no name,
      // adds nothing, because fullname is valid in the union for type 0 alone.
      const DIST_POINT *dp = sk_DIST_POINT_value(crl.get(), i);
      if (dp->distpoint != nullptr && dp->distpoint->type == 0) s = join(s, text::generalNames(dp->distpoint->name.fullname));
    }
    put(info.crlDistributionPoints, s);
  }

  if (auto aia = extension<AUTHORITY_INFO_ACCESS, freeAia>(x, NID_info_access)) {
    std::string s;
    for (int i = 0; i < sk_ACCESS_DESCRIPTION_num(aia.get()); ++i) {
      const ACCESS_DESCRIPTION *ad = sk_ACCESS_DESCRIPTION_value(aia.get(), i);
      s = join(s, text::object(ad->method, true) + " - " + text::generalName(ad->location));
    }
    put(info.authorityInfoAccess, s);
  }

  if (auto ns = Owner<ASN1_BIT_STRING, ASN1_BIT_STRING_free>(
          static_cast<ASN1_BIT_STRING *>(X509_get_ext_d2i(x, NID_netscape_cert_type, nullptr, nullptr)))) {
    // Indexed by bit number, bit 0 being the top bit of the first octet: 0xA0 sets bits 0 and 2
    // and gives "SSL Client, S/MIME". The null entry is a bit with no name here, skipped below.
    static constexpr const char *kNames[8] = {"SSL Client", "SSL Server", "S/MIME", "Object Signing",
                                              nullptr,      "SSL CA",     "S/MIME CA", "Object Signing CA"};
    std::string s;
    for (int bit = 0; bit < 8; ++bit)
      if (kNames[bit] != nullptr && ASN1_BIT_STRING_get_bit(ns.get(), bit)) s = join(s, kNames[bit]);
    put(info.netscapeCertType, s);
  }
}

// info must come in zeroed: absent parts are skipped without clearing their fields. The helpers
// write separate fields, so their order is free.
void fill(X509 *x, CertInfo &info) {
  // The encoded version counts from 0: a stored 2 is version 3.
  info.version = static_cast<int32_t>(X509_get_version(x)) + 1;
  fillSerial(x, info);
  const int signatureNid = X509_get_signature_nid(x);
  const X509_ALGOR *signatureAlgorithm = nullptr;
  const ASN1_BIT_STRING *signature = nullptr;
  X509_get0_signature(&signature, &signatureAlgorithm, x);
  if (signatureNid != NID_undef) {
    put(info.signatureAlgorithm, OBJ_nid2ln(signatureNid));
  } else if (signatureAlgorithm != nullptr) {
    const ASN1_OBJECT *o = nullptr;
    X509_ALGOR_get0(&o, nullptr, nullptr, signatureAlgorithm);
    put(info.signatureAlgorithm, text::object(o, false));
  }
  if (signature != nullptr) put(info.signature, text::hexUpper({signature->data, static_cast<size_t>(signature->length)}));
  put(info.issuer, text::name(X509_get_issuer_name(x)));
  put(info.subject, text::name(X509_get_subject_name(x)));
  put(info.validFrom, text::time(X509_get0_notBefore(x)));
  put(info.validTo, text::time(X509_get0_notAfter(x)));
  fillKey(x, info);
  fillKeyUsage(x, info);
  fillPolicies(x, info);
  fillAltNames(x, info);
  fillOtherExtensions(x, info);
}

}  // namespace
}  // namespace vlt

using namespace vlt;

extern "C" {

int VLT_ExtractCertInfo(int reserved1, int reserved2, const unsigned char *der, uint32_t length, int format,
                        CertInfo *info) {
  return guarded([&]() -> int {
    if (info == nullptr || der == nullptr || length == 0 || reserved1 != 0 || reserved2 != 0 || format != 1)
      return VLT_ERR_PKI_INVALID_ARGUMENT;
    X509Ptr x = decodeCertificate({der, length});
    if (!x) return VLT_ERR_PKI_BAD_CERTIFICATE;
    // The record is filled aside and copied over at the end, so an exception in the middle leaves
    // the caller's record unchanged.
    auto parsed = std::make_unique<CertInfo>();
    std::memset(parsed.get(), 0, sizeof(CertInfo));
    fill(x.get(), *parsed);
    *info = *parsed;
    return 0;
  });
}

int VLT_PKC_GetSubjectName(VLT_BIN *subject, const VLT_BIN *certificate) {
  return guarded([&]() -> int {
    if (subject == nullptr || certificate == nullptr) return VLT_ERR_PKI_INVALID_ARGUMENT;
    der::Span first, name;
    // This path does not go through decodeCertificate: subjectNameOf finds the encoded name, and
    // just that name is decoded here.
    if (!der::firstElement(view(certificate), first) || !subjectNameOf(first, name)) return VLT_ERR_PKI_BAD_CERTIFICATE;
    const unsigned char *p = name.data();
    X509NamePtr decoded(d2i_X509_NAME(nullptr, &p, static_cast<long>(name.size())));
    if (!decoded || p != name.data() + name.size()) return VLT_ERR_PKI_BAD_CERTIFICATE;
    const std::string text = text::name(decoded.get());
    // The size passed leaves out the terminator, and the text stays UTF-8, unlike the record's
    // fields, which put converts to the ANSI code page.
    return setBin(subject, {reinterpret_cast<const uint8_t *>(text.data()), text.size()});
  });
}

}  // extern "C"
