#include "OMKCertificateDB.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "OMKErrorCodes.h"
#include "OMKCertificateText.h"
#include "OMKFileSystem.h"
#include "OMKICertificate.h"
#include "OMKLogger.h"

namespace {

constexpr std::string_view kBaseSeparator = "\t\n";
// The authority folders listing visits, in this order.
constexpr const char *kAuthorities[] = {"yessign", "CrossCert", "SignKorea", "KICA", "TradeSign", "NCASign"};

}  // namespace

OMKCertificateDB *OMKCertificateDB::getInstance() {
  // Lives until the process ends: certificates it hands out stay valid that long.
  static OMKCertificateDB *const instance = new OMKCertificateDB;
  return instance;
}

OMKCertificateDB::OMKCertificateDB() : m_errorState(getErrorState()) { createMediaList(); }

int OMKCertificateDB::createMediaList() {
  MethodTrace trace(__FILE__, "OMKCertificateDB::createMediaList", __LINE__);
  m_mediaTable.clear();
  std::vector<std::string> roots;
  OMKFileSystem().getUSBList(roots);
  int32_t code = kFirstMediaCode;
  for (auto &root : roots) m_mediaTable.emplace(code++, std::move(root));
  return 0;
}

int OMKCertificateDB::getMediaList(int type, char **out) {
  MethodTrace trace(__FILE__, "OMKCertificateDB::getMediaList", __LINE__);
  createMediaList();
  std::string list;
  for (const auto &[code, root] : m_mediaTable) {
    if (type == 0) {
      list += root;
    } else if (type == 1) {
      list += std::to_string(code);
    }
    list += "\t\n";
  }
  if (out != nullptr) *out = strdup(list.c_str());
  return 0;
}

bool OMKCertificateDB::mediaRoot(int media, std::string &root) const {
  const auto it = m_mediaTable.find(media);
  if (it == m_mediaTable.end()) return false;
  root = it->second;
  return true;
}

int OMKCertificateDB::getBaseText(int media, int certificateType, int pathKind, std::string &base) {
  base.clear();
  if (isLocalMedia(media)) return OMKFileSystem().getBasePath(base, certificateType, pathKind);
  if (isRemovableMedia(media)) return mediaRoot(media, base) ? 0 : OMK_ERR_STORE_NPKI_PATH;
  return 0;
}

std::vector<std::string> OMKCertificateDB::splitBaseText(const std::string &base) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t end = base.find(kBaseSeparator, start);
    parts.push_back(base.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + kBaseSeparator.size();
  }
  return parts;
}

std::vector<std::string> OMKCertificateDB::getNPKIPathList(const std::string &base) {
  std::vector<std::string> candidates;
  for (const std::string &part : splitBaseText(base)) {
    for (const char *authority : kAuthorities) {
      candidates.push_back(omk::store::joinPath(part, "NPKI\\") + authority + "\\USER");
    }
  }
  return candidates;
}

std::vector<std::string> OMKCertificateDB::getGPKIPathList(const std::string &base) {
  std::vector<std::string> classes;
  for (const std::string &part : splitBaseText(base)) {
    classes.push_back(omk::store::joinPath(part, "GPKI\\Certificate\\Class1"));
    classes.push_back(omk::store::joinPath(part, "GPKI\\Certificate\\Class2"));
  }
  return classes;
}

int OMKCertificateDB::getCertificateList(int media, CertificateList &out) {
  MethodTrace trace(__FILE__, "OMKCertificateDB::getCertificateList", __LINE__);
  createCertificateList(media);
  out = m_certificates;
  return 0;
}

int OMKCertificateDB::getCertificate(const char *issuer, const char *serial, OMKICertificate **out) {
  MethodTrace trace(__FILE__, "OMKCertificateDB::getCertificate", __LINE__);
  CertificatePtr found;
  if (const int status = findCertificate(issuer, serial, found); status != 0) return status;
  if (found == nullptr) return 0;
  // A certificate that left the store lives as long as the process, whatever later listings do.
  if (std::find(m_handedOut.begin(), m_handedOut.end(), found) == m_handedOut.end()) {
    m_handedOut.push_back(found);
  }
  if (out != nullptr) *out = found.get();
  return 0;
}

bool OMKCertificateDB::getCertificateFiles(const OMKICertificate *certificate, omk::store::SetFiles &paths) const {
  for (size_t i = 0; i < m_certificates.size() && i < m_sources.size(); ++i) {
    if (m_certificates[i].get() != certificate) continue;
    paths = m_sources[i];
    return true;
  }
  return false;
}

int OMKCertificateDB::findCertificate(const char *issuer, const char *serial, CertificatePtr &out) {
  MethodTrace trace(__FILE__, "OMKCertificateDB::findCertificate", __LINE__);
  if (issuer == nullptr || serial == nullptr) return trace.fail(OMK_ERR_INVALID_PARAMETER, "Invalid input parameter");
  const std::string_view wantedIssuer(issuer);
  const std::string_view wantedSerial(serial);
  std::string certificateIssuer;
  std::string certificateSerial;
  for (const CertificatePtr &certificate : m_certificates) {
    signingText(*certificate, &OMKICertificate::getIssuerRDN, certificateIssuer);
    signingText(*certificate, &OMKICertificate::getSerialAsString, certificateSerial);
    if (certificateIssuer.starts_with(wantedIssuer) && certificateSerial.starts_with(wantedSerial)) {
      out = certificate;
      return 0;
    }
  }
  return 0;
}
