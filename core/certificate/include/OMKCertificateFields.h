// Every information field of one certificate of a set as (name, value) pairs, in the order of the
// getters, for hosts that show a certificate (the ommica command line) and for comparisons. Made of
// the exported getters alone, so it lives in the header and a host compiles it against the face.
#pragma once

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "OMKICertificate.h"

namespace omk {

namespace fields_detail {

using TextGetter = int (OMKICertificate::*)(char **, OMKCertificateUsage);
using NumberGetter = int (OMKICertificate::*)(int *, OMKCertificateUsage);

// Ties a display name to the member function that yields its text, so certificateFields can walk
// the text fields in one loop.
struct TextField {
  const char *name;
  TextGetter getter;
};

// The row order is the output order. Number fields have no row because their getters have another
// signature; certificateFields inserts them behind particular rows, so moving such a row moves its
// number too. getMSFingerPrint, which only ever gives null, has no row either.
inline constexpr TextField kTextFields[] = {
    {"serialAsString", &OMKICertificate::getSerialAsString},
    {"signatureAlgorithmDescription", &OMKICertificate::getSignatureAlgorithmDescription},
    {"issuerRDN", &OMKICertificate::getIssuerRDN},
    {"validityFrom", &OMKICertificate::getValidityFrom},
    {"validityTo", &OMKICertificate::getValidityTo},
    {"subjectRDN", &OMKICertificate::getSubjectRDN},
    {"subjectKeyAlgorithmDescription", &OMKICertificate::getSubjectKeyAlgorithmDescription},
    {"subjectPublicKey", &OMKICertificate::getSubjectPublicKey},
    {"signature", &OMKICertificate::getSignature},
    {"authorityKeyID", &OMKICertificate::getAuthorityKeyID},
    {"subjectKeyID", &OMKICertificate::getSubjectKeyID},
    {"keyUsageDescription", &OMKICertificate::getKeyUsageDescription},
    {"privateKeyUsagePeriodFrom", &OMKICertificate::getPrivateKeyUsagePeriodFrom},
    {"privateKeyUsagePeriodTo", &OMKICertificate::getPrivateKeyUsagePeriodTo},
    {"policyID", &OMKICertificate::getPolicyID},
    {"CPSURI", &OMKICertificate::getCPSURI},
    {"userNotice", &OMKICertificate::getUserNotice},
    {"subjectAlternativeName", &OMKICertificate::getSubjectAlternativeName},
    {"VIDHashAlgorithmDescription", &OMKICertificate::getVIDHashAlgorithmDescription},
    {"VID", &OMKICertificate::getVID},
    {"issuerAlternativeName", &OMKICertificate::getIssuerAlternativeName},
    {"basicConstraints", &OMKICertificate::getBasicConstraints},
    {"extendedKeyUsage", &OMKICertificate::getExtendedKeyUsage},
    {"CRLDistributionPoints", &OMKICertificate::getCRLDistributionPoints},
    {"AIAs", &OMKICertificate::getAIAs},
    {"netscapeUsageDescription", &OMKICertificate::getNetscapeUsageDescription},
};

// Calls the getter through its member pointer and turns the C string into a std::string. A field
// the certificate lacks comes back as an empty text, not as an error.
inline std::string textOf(OMKICertificate &certificate, TextGetter getter, OMKCertificateUsage usage) {
  char *text = nullptr;
  // A failing getter leaves the pointer untouched, so its null start value matters. The null test
  // also covers a getter that succeeds without a text, since building a std::string from null is
  // undefined.
  if ((certificate.*getter)(&text, usage) != 0 || text == nullptr) return "";
  std::string value = text;
  // The getters allocate with strdup, so the copy goes back through free, not delete.
  std::free(text);
  return value;
}

// The getters answer -1 for a field that is 0, so zero shows as an empty text: 2048 becomes
// "2048", 0 becomes "".
inline std::string numberOf(OMKICertificate &certificate, NumberGetter getter, OMKCertificateUsage usage) {
  int value = 0;
  return (certificate.*getter)(&value, usage) == 0 ? std::to_string(value) : "";
}

}  // namespace fields_detail

// The result has the same 31 pairs for any certificate: 26 table rows, version, serialAsUINT and
// three inserted numbers. Missing fields keep their pair with an empty value, so two results can
// be compared position by position.
inline std::vector<std::pair<std::string, std::string>> certificateFields(OMKICertificate &certificate,
                                                                          OMKCertificateUsage usage) {
  using namespace fields_detail;
  std::vector<std::pair<std::string, std::string>> fields;
  fields.emplace_back("version", numberOf(certificate, &OMKICertificate::getVersion, usage));
  unsigned int serial = 0;
  // Read here and not through numberOf, because this getter writes an unsigned int and does not
  // fit NumberGetter.
  fields.emplace_back("serialAsUINT",
                      certificate.getSerialAsUINT(&serial, usage) == 0 ? std::to_string(serial) : std::string());
  for (const TextField &field : kTextFields) {
    fields.emplace_back(field.name, textOf(certificate, field.getter, usage));
    // The row is recognised by its getter, not its name, so changing a label does not lose the
    // number that follows. For example policyNum lands between privateKeyUsagePeriodTo and
    // policyID, as in the class.
    if (field.getter == &OMKICertificate::getSubjectPublicKey) {
      fields.emplace_back("publicKeyLength", numberOf(certificate, &OMKICertificate::getPublicKeyLength, usage));
    } else if (field.getter == &OMKICertificate::getKeyUsageDescription) {
      fields.emplace_back("keyUsage", numberOf(certificate, &OMKICertificate::getKeyUsage, usage));
    } else if (field.getter == &OMKICertificate::getPrivateKeyUsagePeriodTo) {
      fields.emplace_back("policyNum", numberOf(certificate, &OMKICertificate::getPolicyNum, usage));
    }
  }
  return fields;
}

}  // namespace omk
