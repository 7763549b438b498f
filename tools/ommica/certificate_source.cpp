/*
 * Lets a command accept either a folder or a medium's certificate and then work on one pointer.
 * The calls go in order: take for each argument, check once, load, and writeKeys only after a load
 * that succeeded.
 */
#include "certificate_source.h"

#include "certificate_folder.h"
#include "commands.h"
#include "failure.h"

namespace ommica {

bool CertificateSource::take(std::span<const std::string_view> args, std::size_t &i, std::string &error) {
  if (takeSelectorOption(args, i, m_selector, error)) {
    m_selectorUsed = true;
    return true;
  }
  // An empty m_folder stands for "no folder given", so an empty argument is not taken. A second
  // folder is refused as well, as are unknown options.
  if (!m_folder.empty() || args[i].empty() || args[i].starts_with("--")) return false;
  m_folder = args[i];
  return true;
}

std::string CertificateSource::check() const {
  if (!m_folder.empty() && m_selectorUsed) return "takes a folder or --media, --issuer and --serial, not both";
  if (m_folder.empty() && !m_selector.complete()) return "needs a folder, or --media, --issuer and --serial";
  return {};
}

OMKICertificate *CertificateSource::load(const char *command, int &status) {
  if (!m_folder.empty()) {
    // m_folderSet owns a folder's set and m_loaded only points into it, so the pointer lasts no
    // longer than this object.
    status = loadFolder(m_service, m_folder, command, m_folderSet);
    m_loaded = m_folderSet.get();
    return m_loaded;
  }
  std::string error;
  status = kDone;
  m_loaded = findSelectedCertificate(m_service, m_selector, error, status);
  if (m_loaded == nullptr) fail(command, error, status);
  return m_loaded;
}

int CertificateSource::writeKeys(const char *command) {
  const CoreFailure failure;
  // A null folder tells the service that the set came from a medium.
  const int result = m_service.writeCertificateKeys(m_loaded, m_folder.empty() ? nullptr : m_folder.c_str());
  if (result != 0) return failure.report(command, "cannot write the keys back", result);
  return kDone;
}

}  // namespace ommica
