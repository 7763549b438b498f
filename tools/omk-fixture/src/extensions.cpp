/*
 * Builds DER values from the inside out: each function encodes its innermost fields with the
 * omk::der helpers and wraps the results in further tags until the outer SEQUENCE is complete. The
 * extension builders return only the value, and the caller supplies the extension's OID.
 * withRandomNum instead opens an existing PrivateKeyInfo and rebuilds it with one more field at
 * the end.
 */
#include "extensions.h"

#include <openssl/asn1.h>

#include <stdexcept>

#include "omk/der.h"
#include "omk/owner.h"

namespace omk::fixture {
namespace {

namespace der = omk::der;
using der::span;

// 0x80 is the context-specific class and 6 the tag number; the constructed bit 0x20 stays clear
// because the URI is a primitive string.
constexpr uint8_t kUri = 0x86;  // GeneralName uniformResourceIdentifier [6]

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The mask allows BMPString alone, so the text becomes two big-endian bytes per character: U+C2DC
// gives C2 DC. A character above U+FFFF, or malformed UTF-8, makes the conversion fail and throws.
Bytes bmpString(const std::string &utf8) {
  ASN1_STRING *made = nullptr;
  if (ASN1_mbstring_copy(&made, reinterpret_cast<const unsigned char *>(utf8.data()), static_cast<int>(utf8.size()),
                         MBSTRING_UTF8, B_ASN1_BMPSTRING) < 0)
    throw std::runtime_error("text cannot be a BMPString");
  const omk::Owner<ASN1_STRING, ASN1_STRING_free> s(made);
  return der::tlv(der::kBmpString, {ASN1_STRING_get0_data(s.get()), static_cast<size_t>(ASN1_STRING_length(s.get()))});
}

}  // namespace

Bytes policiesExtension(const std::string &policy, const std::string &cpsUri, const std::string &notice) {
  const Bytes cps = der::sequence({span(der::oid("1.3.6.1.5.5.7.2.1")), span(der::tlv(der::kIa5String, span(text(cpsUri))))});
  const Bytes userNotice =
      der::sequence({span(der::oid("1.3.6.1.5.5.7.2.2")), span(der::sequence({span(bmpString(notice))}))});
  const Bytes qualifiers = der::sequence({span(cps), span(userNotice)});
  const Bytes information = der::sequence({span(der::oid(policy)), span(qualifiers)});
  return der::sequence({span(information)});
}

// GeneralNames tags its choices implicitly, so [0] replaces the SEQUENCE tag of otherName. That is
// why its two fields are concatenated and not wrapped in a sequence.
Bytes identifyDataExtension(const std::string &realName, const Bytes &vid) {
  // IdentifyData ::= SEQUENCE { realName UTF8String, userInfos SEQUENCE OF UserInfo }
  // UserInfo ::= SEQUENCE { virtualID VID, identifier OID }
  // VID ::= SEQUENCE { hashAlg AlgorithmIdentifier, virtualID OCTET STRING }
  const Bytes hashAlgorithm = der::sequence({span(der::oid("2.16.840.1.101.3.4.2.1")), span(der::null())});
  const Bytes virtualId = der::sequence({span(hashAlgorithm), span(der::octetString(span(vid)))});
  const Bytes userInfo = der::sequence({span(virtualId), span(der::oid("1.2.410.200004.10.1.1.1"))});
  const Bytes identifyData =
      der::sequence({span(der::tlv(der::kUtf8String, span(text(realName)))), span(der::sequence({span(userInfo)}))});
  // otherName [0] { type-id, value [0] EXPLICIT }
  const Bytes otherName = der::tlv(der::contextTag(0, true),
                                   span(der::concat({span(der::oid("1.2.410.200004.10.1.1")),
                                                     span(der::tlv(der::contextTag(0, true), span(identifyData)))})));
  return der::sequence({span(otherName)});
}

Bytes crlDistributionPointsExtension(const std::string &uri) {
  const Bytes fullName = der::tlv(der::contextTag(0, true), span(der::tlv(kUri, span(text(uri)))));
  // This second [0] is explicit because DistributionPointName is a CHOICE, whereas the [0] of
  // fullName replaces the tag of GeneralNames.
  const Bytes pointName = der::tlv(der::contextTag(0, true), span(fullName));
  return der::sequence({span(der::sequence({span(pointName)}))});
}

Bytes ocspAccessExtension(const std::string &uri) {
  const Bytes description = der::sequence({span(der::oid("1.3.6.1.5.5.7.48.1")), span(der::tlv(kUri, span(text(uri))))});
  return der::sequence({span(description)});
}

// The input must not have attributes yet, since a [0] field is appended without looking for an
// existing one.
Bytes withRandomNum(const Bytes &privateKeyInfo, const Bytes &randomNum) {
  der::Reader outer(span(privateKeyInfo)), info;
  if (!outer.expect(der::kSequence, info)) throw std::runtime_error("not a PrivateKeyInfo");
  // A BIT STRING starts with its count of unused bits, here zero, so a 20-byte number takes 21
  // content bytes.
  Bytes bits{0};
  bits.insert(bits.end(), randomNum.begin(), randomNum.end());
  const Bytes values = der::tlv(der::kSet, span(der::tlv(der::kBitString, span(bits))));
  const Bytes attribute = der::sequence({span(der::oid("1.2.410.200004.10.1.1.3")), span(values)});
  const Bytes attributes = der::tlv(der::contextTag(0, true), span(attribute));
  // The old fields are copied unchanged, and the new SEQUENCE gets a length that includes the
  // attributes.
  return der::sequence({info.rest(), span(attributes)});
}

}  // namespace omk::fixture
