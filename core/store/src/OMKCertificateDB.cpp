/*
 * Keeps a table of removable drives and the list of certificate sets last read from a medium, and
 * answers look-ups from that list. A media code leads through getBaseText to base folders, which
 * the path list functions turn into the folders that may hold certificates. getCertificate
 * searches what the last listing left, so a listing has to come first. The list holds texts and
 * file paths; a certificate object is read from its files when it is first handed out. The methods
 * here take no lock, so calls must not overlap.
 */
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

// Stands between the parts of a base text, whereas getMediaList puts the same two characters after
// every entry.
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
  // Codes start again at 101 on each rebuild: "E:\" and "F:\" get 101 and 102, but once E: is gone
  // F: becomes 101. A code is therefore good only until the table is next rebuilt.
  int32_t code = kFirstMediaCode;
  for (auto &root : roots) m_mediaTable.emplace(code++, std::move(root));
  return 0;
}

int OMKCertificateDB::getMediaList(int type, char **out) {
  MethodTrace trace(__FILE__, "OMKCertificateDB::getMediaList", __LINE__);
  // Can change which drive a code means, so codes from an earlier list should be dropped after
  // this call.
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
  // With a null `out` the call still refreshes the table.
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
  // Code 100 counts as removable but is never given to a drive, so it ends here with
  // OMK_ERR_STORE_NPKI_PATH.
  if (isRemovableMedia(media)) return mediaRoot(media, base) ? 0 : OMK_ERR_STORE_NPKI_PATH;
  // A code such as 250 is neither local nor removable and gives 0 with an empty base, so success
  // alone does not prove that there is a folder.
  return 0;
}

std::vector<std::string> OMKCertificateDB::splitBaseText(const std::string &base) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t end = base.find(kBaseSeparator, start);
    // At the last part `end` is npos, and the huge length is clipped by substr to the rest of the
    // text. An empty base gives one empty part, not an empty list.
    parts.push_back(base.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + kBaseSeparator.size();
  }
  return parts;
}

// Candidates are grouped by base part, then by authority: two parts give twelve paths, the first
// six under the first part. None is tested for existence here.
std::vector<std::string> OMKCertificateDB::getNPKIPathList(const std::string &base) {
  std::vector<std::string> candidates;
  for (const std::string &part : splitBaseText(base)) {
    for (const char *authority : kAuthorities) {
      candidates.push_back(part + "\\NPKI\\" + authority + "\\USER");
    }
  }
  return candidates;
}

std::vector<std::string> OMKCertificateDB::getGPKIPathList(const std::string &base) {
  std::vector<std::string> classes;
  for (const std::string &part : splitBaseText(base)) {
    classes.push_back(part + "\\GPKI\\Certificate\\Class1");
    classes.push_back(part + "\\GPKI\\Certificate\\Class2");
  }
  return classes;
}

int OMKCertificateDB::getCertificateList(int media, CertificateList &out) {
  MethodTrace trace(__FILE__, "OMKCertificateDB::getCertificateList", __LINE__);
  createCertificateList(media);
  // The copied entries share the certificates already handed out, but a hand-out made later marks
  // only the store's own entry.
  out = m_certificates;
  return 0;
}

int OMKCertificateDB::getCertificate(const char *issuer, const char *serial, OMKICertificate **out) {
  MethodTrace trace(__FILE__, "OMKCertificateDB::getCertificate", __LINE__);
  OMKListedCertificate *found = nullptr;
  if (const int status = findCertificate(issuer, serial, found); status != 0) return status;
  if (found == nullptr) return 0;
  // Only the first request for a set reads its files; later ones from the same listing return the
  // object kept in the entry.
  if (found->handedOut == nullptr) {
    auto certificate = std::make_shared<OMKICertificate>();
    if (readSet(found->files, *certificate, trace) != 0) {
      // The failure is recorded and logged, yet the status stays 0: a caller learns of it from
      // *out, which it should preset to null.
      trace.fail(OMK_ERR_STORE_READ_CERTIFICATE_AND_KEY, "Fail to read certificate and key");
      return 0;
    }
    // The files may hold another certificate since they were listed: that one was not asked for.
    std::string readIssuer;
    std::string readSerial;
    signingText(*certificate, &OMKICertificate::getIssuerRDN, readIssuer);
    signingText(*certificate, &OMKICertificate::getSerialAsString, readSerial);
    if (readIssuer != found->issuer || readSerial != found->serial) {
      trace.fail(OMK_ERR_STORE_READ_CERTIFICATE_AND_KEY, "Fail to read certificate and key");
      return 0;
    }
    // A certificate that left the store lives as long as the process, whatever later listings do.
    m_handedOut.push_back(certificate);
    // Moved into the entry only after m_handedOut holds its own reference, since the next listing
    // drops the entry.
    found->handedOut = std::move(certificate);
  }
  if (out != nullptr) *out = found->handedOut.get();
  return 0;
}

bool OMKCertificateDB::getCertificateFiles(const OMKICertificate *certificate, omk::store::SetFiles &paths) const {
  for (const OMKListedCertificate &listed : m_certificates) {
    // Compared by address, not by content. The null test keeps a null `certificate` from matching
    // a set that was never handed out.
    if (listed.handedOut == nullptr || listed.handedOut.get() != certificate) continue;
    paths = listed.files;
    return true;
  }
  return false;
}

int OMKCertificateDB::findCertificate(const char *issuer, const char *serial, OMKListedCertificate *&out) {
  MethodTrace trace(__FILE__, "OMKCertificateDB::findCertificate", __LINE__);
  out = nullptr;
  if (issuer == nullptr || serial == nullptr) return trace.fail(OMK_ERR_INVALID_PARAMETER, "Invalid input parameter");
  const std::string_view wantedIssuer(issuer);
  const std::string_view wantedSerial(serial);
  for (OMKListedCertificate &certificate : m_certificates) {
    // A prefix match where the first hit wins: serial "12" also matches "1234" if that set is
    // listed earlier, and two empty texts match the first set of the list.
    if (certificate.issuer.starts_with(wantedIssuer) && certificate.serial.starts_with(wantedSerial)) {
      out = &certificate;
      return 0;
    }
  }
  // No match is not an error: the status is 0 and `out` stays null, so callers must test both.
  return 0;
}
