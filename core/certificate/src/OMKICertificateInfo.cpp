// The parsed fields of the certificates, and the two methods that interpret them.
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "OMKEdge.h"
#include "OMKErrorCodes.h"
#include "OMKICertificate.h"
#include "OMKLogger.h"

namespace {

// Returned when a field is absent, and by findRDN when the attribute is missing. textOut and
// numberOut leave *out as it was in that case, so callers must test the result before using the
// output.
constexpr int kNoValue = -1;

// Results of getOfficialCertificateType. The issuer's organisation picks the NPKI or GPKI family,
// and equal issuer and subject texts switch to the self-signed code of that family.
constexpr int kNotOfficial = 0;
constexpr int kNpki = 101;
constexpr int kGpki = 102;
constexpr int kAccreditedSelfSigned = 103;
constexpr int kGovernmentSelfSigned = 104;

// Compared whole and case-sensitively with the issuer's o= value, so a different spelling or an
// added space does not match.
constexpr std::string_view kGovernment = "Government of Korea";
constexpr std::string_view kAccredited[] = {"KISA", "yessign", "KICA", "SignKorea", "NCASign", "TradeSign", "CrossCert"};
// The index is the type argument of findRDN and extractRDN: 0 is cn=, 1 is ou=, 2 is o= and 3 is
// c=. Reordering the entries changes what callers get, and getOfficialCertificateType relies on 2
// for the organisation.
constexpr const char *kRdnPrefixes[] = {"cn=", "ou=", "o=", "c="};

// Gives the caller a strdup copy to release with free(). An empty field counts as no value, and
// running out of memory returns the same code.
int textOut(const char *text, char **out) {
  if (text == nullptr || text[0] == '\0' || out == nullptr) return kNoValue;
  char *copy = strdup(text);
  if (copy == nullptr) return kNoValue;
  *out = copy;
  return 0;
}

// Zero marks a field that was not filled in, so a field whose real value is zero is also reported
// as having no value.
template <typename T>
int numberOut(T value, T *out) {
  if (value == 0 || out == nullptr) return kNoValue;
  *out = value;
  return 0;
}

}  // namespace

// Each getter picks the record of the requested usage through slotOf and copies one field out,
// under the ownership and no-value rules of textOut.
#define OMK_TEXT_GETTER(name, field)                                     \
  int OMKICertificate::name(char **out, OMKCertificateUsage usage) {     \
    return textOut(m_certInfo[slotOf(usage)].field, out);                \
  }
// Same contract, but the source is the UTF-8 text held beside the record, not the record's own
// field.
#define OMK_UTF8_GETTER(name, text)                                      \
  int OMKICertificate::name(char **out, OMKCertificateUsage usage) {     \
    return textOut(m_utf8Texts[slotOf(usage)][text].c_str(), out);       \
  }

OMK_TEXT_GETTER(getSerialAsString, serialText)
OMK_TEXT_GETTER(getSignatureAlgorithmDescription, signatureAlgorithm)
OMK_UTF8_GETTER(getIssuerRDN, kIssuer)
OMK_TEXT_GETTER(getValidityFrom, validFrom)
OMK_TEXT_GETTER(getValidityTo, validTo)
OMK_UTF8_GETTER(getSubjectRDN, kSubject)
OMK_TEXT_GETTER(getSubjectKeyAlgorithmDescription, subjectKeyAlgorithm)
OMK_TEXT_GETTER(getSubjectPublicKey, subjectPublicKey)
OMK_TEXT_GETTER(getSignature, signature)
OMK_TEXT_GETTER(getAuthorityKeyID, authorityKeyIdentifier)
OMK_TEXT_GETTER(getSubjectKeyID, subjectKeyIdentifier)
OMK_TEXT_GETTER(getKeyUsageDescription, keyUsageDescription)
OMK_TEXT_GETTER(getPrivateKeyUsagePeriodFrom, privateKeyUsagePeriodFrom)
OMK_TEXT_GETTER(getPrivateKeyUsagePeriodTo, privateKeyUsagePeriodTo)
OMK_TEXT_GETTER(getPolicyID, policyIdentifier)
OMK_TEXT_GETTER(getCPSURI, cpsUri)
OMK_UTF8_GETTER(getUserNotice, kUserNotice)
OMK_UTF8_GETTER(getSubjectAlternativeName, kSubjectAltName)
OMK_TEXT_GETTER(getVIDHashAlgorithmDescription, vidHashAlgorithm)
OMK_TEXT_GETTER(getVID, vid)
OMK_UTF8_GETTER(getIssuerAlternativeName, kIssuerAltName)
OMK_TEXT_GETTER(getBasicConstraints, basicConstraints)
OMK_TEXT_GETTER(getExtendedKeyUsage, extendedKeyUsage)
OMK_UTF8_GETTER(getCRLDistributionPoints, kCrlDistributionPoints)
OMK_TEXT_GETTER(getAIAs, authorityInfoAccess)
OMK_TEXT_GETTER(getNetscapeUsageDescription, netscapeCertType)

#undef OMK_TEXT_GETTER
#undef OMK_UTF8_GETTER

int OMKICertificate::getVersion(int *out, OMKCertificateUsage usage) {
  return numberOut<int>(m_certInfo[slotOf(usage)].version, out);
}
int OMKICertificate::getSerialAsUINT(unsigned int *out, OMKCertificateUsage usage) {
  return numberOut<unsigned int>(m_certInfo[slotOf(usage)].serialNumber, out);
}
int OMKICertificate::getPublicKeyLength(int *out, OMKCertificateUsage usage) {
  return numberOut<int>(m_certInfo[slotOf(usage)].publicKeyLength, out);
}
int OMKICertificate::getKeyUsage(int *out, OMKCertificateUsage usage) {
  return numberOut<int>(m_certInfo[slotOf(usage)].keyUsage, out);
}
int OMKICertificate::getPolicyNum(int *out, OMKCertificateUsage usage) {
  return numberOut<int>(m_certInfo[slotOf(usage)].policyCount, out);
}

// Succeeds with a null text, so a caller has to check the pointer as well as the return code.
int OMKICertificate::getMSFingerPrint(char **out, OMKCertificateUsage /*usage*/) {
  if (out != nullptr) *out = nullptr;
  return 0;
}

// Takes the text between the prefix and the next comma. For "cn=A,ou=B,o=yessign,c=kr" and type 2,
// the prefix is found at 10 and the comma at 19, so 7 characters from 12 give "yessign". The match
// is case-sensitive.
int OMKICertificate::findRDN(const std::string &name, int type, std::string &value, const MethodTrace &trace) {
  // Another type searches for the empty prefix, which matches the name's first attribute whole.
  const std::string_view prefix = type >= 0 && type < 4 ? kRdnPrefixes[type] : "";
  const std::size_t at = name.find(prefix);
  if (at == std::string::npos) {
    value.clear();
    return trace.fail(kNoValue, "Fail to ExtractedRDN find");
  }
  // The search starts at the match, so commas of earlier attributes do not count. The last
  // attribute has no comma after it and runs to the end of the name.
  const std::size_t comma = name.find(',', at);
  const std::size_t start = at + prefix.size();
  value = name.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
  return 0;
}

// Reads the names in slot 0: the issuer when which is 1, the subject for other values.
int OMKICertificate::extractRDN(int type, int which, char **out) {
  MethodTrace trace(__FILE__, "OMKICertificate::extractRDN", __LINE__);
  return omkEdge(trace, 0, [&]() -> int {
    if (out == nullptr) return trace.fail(OMK_ERR_INVALID_PARAMETER, "Invalid input parameter");
    const std::string &name = m_utf8Texts[0][which == 1 ? kIssuer : kSubject];
    std::string value;
    // The result is held back until the copy is made. A missing attribute therefore returns
    // kNoValue and still gives the caller an empty string to free.
    const int result = findRDN(name, type, value, trace);
    *out = strdup(value.c_str());
    if (*out == nullptr) return trace.fail(OMK_ERR_ALLOCATE, "Fail to allocate memory");
    return result;
  });
}

int OMKICertificate::getOfficialCertificateType(int *out, OMKCertificateUsage usage) {
  MethodTrace trace(__FILE__, "OMKICertificate::getOfficialCertificateType", __LINE__);
  return omkEdge(trace, 0, [&]() -> int {
    if (out == nullptr) return trace.fail(OMK_ERR_INVALID_PARAMETER, "Invalid input parameter");
    const Utf8Texts &texts = m_utf8Texts[slotOf(usage)];
    // Two empty texts also compare equal, so a record without names counts as self-signed.
    const bool selfSigned = texts[kIssuer] == texts[kSubject];

    std::string organisation;
    // The result can be ignored because a failed search clears the string. An empty organisation
    // matches no name below and falls through to the key algorithm test.
    findRDN(m_utf8Texts[0][kIssuer], 2, organisation, trace);
    if (organisation == kGovernment) {
      *out = selfSigned ? kGovernmentSelfSigned : kGpki;
      return 0;
    }
    // With o=KISA, different issuer and subject give 101 and equal ones give 103.
    for (std::string_view accredited : kAccredited) {
      if (organisation == accredited) {
        *out = selfSigned ? kAccreditedSelfSigned : kNpki;
        return 0;
      }
    }
    // For an unlisted issuer the key algorithm decides: KCDSA without self-signing gives 102,
    // anything else 0. With an empty algorithm *out is still set to 0, but the call returns
    // kNoValue.
    const char *algorithm = m_certInfo[0].subjectKeyAlgorithm;
    *out = !selfSigned && std::strcmp(algorithm, "KCDSA") == 0 ? kGpki : kNotOfficial;
    return algorithm[0] == '\0' ? kNoValue : 0;
  });
}
