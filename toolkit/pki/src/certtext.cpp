/*
 * Turns certificate values decoded by OpenSSL into display texts, as UTF-8 strings. generalNames
 * joins what generalName gives for each entry; generalName picks a prefix by type and hands the
 * value to utf8, name, object or ipAddress, or for an otherName to identifyData. identifyData
 * encodes the value back to DER and walks it with der::Reader, leaving the VID to readVid. Nothing
 * is kept between calls; utf8 and time give an empty text for a value they cannot convert, and
 * identifyData gives false.
 */
#include "certtext.h"


#include <chrono>
#include <cstdio>
#include <ctime>

#include "owners.h"

namespace vlt::text {
namespace {

constexpr const char *kOidIdentifyData = "1.2.410.200004.10.1.1";

std::string hex(der::Span bytes, const char *digits) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

const char *attributeName(int nid) {
  switch (nid) {
    case NID_commonName: return "cn";
    case NID_organizationalUnitName: return "ou";
    case NID_organizationName: return "o";
    case NID_localityName: return "l";
    case NID_stateOrProvinceName: return "st";
    case NID_countryName: return "c";
    case NID_pkcs9_emailAddress: return "e";
    case NID_serialNumber: return "serialnumber";
    default: return nullptr;
  }
}

der::Span contentsOf(const ASN1_OBJECT *o) {
  const unsigned char *p = OBJ_get0_data(o);
  const size_t n = OBJ_length(o);
  return p == nullptr ? der::Span() : der::Span(p, n);
}

// An IP address as inet_ntop writes it: dotted IPv4; IPv6 in lower-case groups with the first
// longest run of two or more zero groups written "::".
std::string ipAddress(const ASN1_OCTET_STRING *ip) {
  const unsigned char *b = ip->data;
  char buffer[48] = {};
  if (ip->length == 4) {
    std::snprintf(buffer, sizeof buffer, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return buffer;
  }
  // Any other length, such as the 8 octets of an address with its mask, is shown as plain
  // hexadecimal.
  if (ip->length != 16) return hexUpper({ip->data, static_cast<size_t>(ip->length)});
  unsigned groups[8];
  for (int i = 0; i < 8; ++i) groups[i] = (unsigned{b[2 * i]} << 8) | b[2 * i + 1];
  // Starting at 1 means a single zero group is not shortened, and the strict comparison below
  // keeps the first of two equal runs: zeros in groups 2-3 and 5-6 give bestStart 2 and bestLength
  // 2.
  int bestStart = -1, bestLength = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    if (j - i > bestLength) bestStart = i, bestLength = j - i;
    i = j > i ? j : i + 1;
  }
  std::string out;
  for (int i = 0; i < 8; ++i) {
    if (i == bestStart) {
      out += "::";
      // The loop's own ++i takes the last group of the run.
      i += bestLength - 1;
      continue;
    }
    // After "::" no further colon is added, which would make three.
    if (!out.empty() && out.back() != ':') out += ':';
    std::snprintf(buffer, sizeof buffer, "%x", groups[i]);
    out += buffer;
  }
  return out;
}

// VID ::= SEQUENCE { hashAlg AlgorithmIdentifier, virtualID OCTET STRING }; either element may be
// wrapped in an explicit [0] tag.
bool readVid(der::Reader vid, IdentifyData &out) {
  uint8_t tag = 0;
  der::Span contents;
  // Elements may come in either order. The loop ends when any fails, and the done test after it
  // requires that nothing was left unread.
  while (vid.any(tag, contents)) {
    // The wrapper must hold exactly one element; its tag and contents replace the wrapper's, so
    // the tests below see the same thing either way.
    if (tag == der::contextTag(0, true)) {
      der::Reader inner(contents);
      if (!inner.any(tag, contents) || !inner.done()) return false;
    }
    if (tag == der::kSequence) {
      der::Reader algorithm(contents);
      der::Span oid;
      if (!algorithm.expect(der::kOid, oid)) return false;
      const std::string dotted = der::oidText(oid);
      Owner<ASN1_OBJECT, ASN1_OBJECT_free> o(OBJ_txt2obj(dotted.c_str(), 1));
      out.vidHashAlgorithm = o ? object(o.get(), true) : dotted;
    } else if (tag == der::kOctetString) {
      out.vid = hexUpper(contents);
    } else {
      return false;
    }
  }
  // The hash algorithm may be missing, the VID may not.
  return vid.done() && !out.vid.empty();
}

}  // namespace

std::string hexUpper(der::Span bytes) { return hex(bytes, "0123456789ABCDEF"); }
std::string hexLower(der::Span bytes) { return hex(bytes, "0123456789abcdef"); }

std::string utf8(const ASN1_STRING *s) {
  if (s == nullptr) return {};
  unsigned char *out = nullptr;
  const int n = ASN1_STRING_to_UTF8(&out, s);
  if (n < 0) return {};
  // OpenSSL allocated the buffer; owning it before the string is built frees it even if that
  // throws.
  Utf8Ptr owned(out);
  return std::string(reinterpret_cast<const char *>(out), static_cast<size_t>(n));
}

std::string object(const ASN1_OBJECT *o, bool named) {
  if (o == nullptr) return {};
  if (named) {
    const int nid = OBJ_obj2nid(o);
    if (nid != NID_undef)
      if (const char *ln = OBJ_nid2ln(nid)) return ln;
  }
  return der::oidText(contentsOf(o));
}

std::string name(const X509_NAME *n) {
  std::string out;
  if (n == nullptr) return out;
  // Walks from the last entry to the first: c, o, cn in the encoding comes out as
  // "cn=...,o=...,c=...".
  for (int i = X509_NAME_entry_count(n) - 1; i >= 0; --i) {
    const X509_NAME_ENTRY *e = X509_NAME_get_entry(n, i);
    const ASN1_OBJECT *o = X509_NAME_ENTRY_get_object(e);
    const char *attribute = attributeName(OBJ_obj2nid(o));
    if (!out.empty()) out += ',';
    out += attribute != nullptr ? std::string(attribute) : object(o, false);
    out += '=';
    out += utf8(X509_NAME_ENTRY_get_data(e));
  }
  return out;
}

std::string time(const ASN1_TIME *t) {
  struct tm utc = {};
  if (t == nullptr || ASN1_TIME_to_tm(t, &utc) != 1) return {};
  using namespace std::chrono;
  // tm counts years from 1900 and months from 0: 123 and 11 are December 2023. Chrono reads the
  // fields as UTC, where mktime would take them as local time.
  const sys_days day = year_month_day{year{utc.tm_year + 1900}, month{static_cast<unsigned>(utc.tm_mon + 1)},
                                      std::chrono::day{static_cast<unsigned>(utc.tm_mday)}};
  const time_t seconds =
      system_clock::to_time_t(day + hours{utc.tm_hour} + minutes{utc.tm_min} + std::chrono::seconds{utc.tm_sec});
  // The shown hour depends on the process's time zone: 00:30 UTC becomes 09:30 at UTC+9.
  struct tm local = {};
  if (localtime_r(&seconds, &local) == nullptr) return {};
  char buffer[64];
  const size_t n = std::strftime(buffer, sizeof(buffer), "%Y-%m-%d %H:%M:%S", &local);
  return std::string(buffer, n);
}

bool identifyData(const OTHERNAME *other, IdentifyData &out) {
  if (other == nullptr || other->type_id == nullptr || other->value == nullptr) return false;
  if (!der::equal(contentsOf(other->type_id), der::span(der::oidContents(kOidIdentifyData)))) return false;
  unsigned char *encoded = nullptr;
  // The value is encoded again because der::Reader works on bytes; the spans below point into this
  // buffer, which owned keeps until return.
  const int n = i2d_ASN1_TYPE(other->value, &encoded);
  if (n <= 0) return false;
  Utf8Ptr owned(encoded);
  // IdentifyData ::= SEQUENCE { realName UTF8String, userInfos SEQUENCE OF UserInfo }
  // UserInfo ::= SEQUENCE { virtualID VID, ... }
  der::Reader outer(der::Span(encoded, static_cast<size_t>(n))), data, infos, info, vid;
  der::Span realName;
  if (!outer.expect(der::kSequence, data) || !data.expect(der::kUtf8String, realName)) return false;
  out.realName.assign(realName.begin(), realName.end());
  if (data.done()) return true;
  // Only the first UserInfo is read; its first element is the VID.
  if (!data.expect(der::kSequence, infos) || !infos.expect(der::kSequence, info) ||
      !info.expect(der::kSequence, vid))
    return true;  // the real name alone is still worth showing
  // Work on a copy, so a VID that fails partway leaves no stray hash algorithm beside the real
  // name.
  IdentifyData withVid = out;
  if (readVid(vid, withVid)) out = withVid;
  return true;
}

std::string generalName(const GENERAL_NAME *g) {
  if (g == nullptr) return {};
  switch (g->type) {
    case GEN_EMAIL: return "email:" + utf8(g->d.rfc822Name);
    case GEN_DNS: return "DNS:" + utf8(g->d.dNSName);
    case GEN_URI: return "URI:" + utf8(g->d.uniformResourceIdentifier);
    case GEN_IPADD: return "IP:" + ipAddress(g->d.iPAddress);
    case GEN_DIRNAME: return "dirName:" + name(g->d.directoryName);
    case GEN_RID: return "RID:" + object(g->d.registeredID, false);
    case GEN_OTHERNAME: {
      IdentifyData id;
      if (identifyData(g->d.otherName, id)) return "identifyData:" + id.realName;
      return "otherName:" + object(g->d.otherName->type_id, false);
    }
    case GEN_X400: return "x400Name";
    case GEN_EDIPARTY: return "ediPartyName";
    default: return {};
  }
}

std::string generalNames(const GENERAL_NAMES *names) {
  std::string out;
  for (int i = 0; names != nullptr && i < sk_GENERAL_NAME_num(names); ++i) {
    if (!out.empty()) out += ", ";
    out += generalName(sk_GENERAL_NAME_value(names, i));
  }
  return out;
}

}  // namespace vlt::text
