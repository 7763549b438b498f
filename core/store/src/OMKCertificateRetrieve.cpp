/*
 * Serves the read requests of the store by passing them to the shared OMKCertificateDB and
 * replacing a failed result with one code per operation. For a list, the store reads the medium
 * first, then each certificate becomes one line of text, with its policy and issuer names looked
 * up in the policy table. getCertificate searches what the last listing or save left in the store,
 * so a listing normally precedes it.
 */
#include "OMKCertificateRetrieve.h"

#include <cstring>
#include <string>
#include <unordered_set>

#include "OMKErrorCodes.h"
#include "OMKICertificate.h"
#include "OMKLogger.h"
#include "OMKPolicyTable.h"

OMKCertificateRetrieve::OMKCertificateRetrieve()
    : m_store(OMKCertificateDB::getInstance()), m_errorState(getErrorState()) {}

int OMKCertificateRetrieve::getMediaList(int type, char **out) {
  MethodTrace trace(__FILE__, "OMKCertificateRetrieve::getMediaList", __LINE__);
  if (m_store->getMediaList(type, out) != 0) return trace.fail(OMK_ERR_RETRIEVE_MEDIA_LIST, "Fail to get media list");
  return 0;
}

int OMKCertificateRetrieve::getCertificate(const char *issuer, const char *serial, OMKICertificate **out) {
  MethodTrace trace(__FILE__, "OMKCertificateRetrieve::getCertificate", __LINE__);
  OMKICertificate *found = nullptr;
  if (out != nullptr) *out = nullptr;
  // A result of 0 without a certificate counts as a failure too. *out was cleared before the
  // search, so it is null on this path.
  if (m_store->getCertificate(issuer, serial, &found) != 0 || found == nullptr) {
    return trace.fail(OMK_ERR_RETRIEVE_GET_CERTIFICATE, "Fail to get certificate");
  }
  if (out != nullptr) *out = found;
  return 0;
}

int OMKCertificateRetrieve::getCertificateList(int media, char **out) {
  MethodTrace trace(__FILE__, "OMKCertificateRetrieve::getCertificateList", __LINE__);
  const OMKPolicyTable tables;
  OMKCertificateDB::CertificateList certificates;
  if (m_store->getCertificateList(media, certificates) != 0) return trace.fail(OMK_ERR_RETRIEVE_CERTIFICATE_LIST, "Fail to get certificate list");

  std::string list;
  // Entries already listed, so a certificate read twice appears once without rescanning the
  // growing string.
  std::unordered_set<std::string> listed;
  std::string policyName, issuerName;
  for (const OMKListedCertificate &certificate : certificates) {
    tables.getPolicyName(certificate.policy, policyName);
    tables.getIssuerName(certificate.issuerCommonName, issuerName);
    // The status digit opens the entry without a "$"; the loop puts one before each of the six
    // other fields, which makes seven fields and six separators.
    std::string entry = std::to_string(OMKPolicyTable::getValidityStatus(certificate.validTo.c_str()));
    const std::string *const fields[] = {&policyName,          &certificate.subject, &issuerName,
                                         &certificate.validTo, &certificate.issuer,  &certificate.serial};
    for (const std::string *field : fields) {
      entry += '$';
      entry += *field;
    }
    entry += "\t\n";
    // The whole entry is compared, so two certificates that differ in a single field, such as the
    // serial, are both listed.
    if (listed.insert(entry).second) list += entry;
  }
  // An empty medium also returns 0, so a caller must set its pointer to null beforehand to tell
  // the two results apart.
  if (!list.empty() && out != nullptr) *out = strdup(list.c_str());
  return 0;
}
