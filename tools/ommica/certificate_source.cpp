#include "certificate_source.h"

#include <array>
#include <cstdio>

#include "OMKCertificateDB.h"
#include "commands.h"
#include "failure.h"

namespace ommica {

bool CertificateSource::take(std::span<const std::string_view> args, std::size_t &i, std::string &error) {
  if (takeSelectorOption(args, i, m_selector, error)) {
    m_selectorUsed = true;
    return true;
  }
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
    m_folderSet = std::make_unique<OMKICertificate>();
    status = loadFolder(m_folder, command, m_files, *m_folderSet);
    return status == kDone ? m_folderSet.get() : nullptr;
  }
  m_service = std::make_unique<OMKICertificateService>();
  std::string error;
  status = kDone;
  OMKICertificate *certificate = findSelectedCertificate(*m_service, m_selector, error, status);
  std::array<std::string, 4> read;
  if (certificate != nullptr && !OMKCertificateDB::getInstance()->getCertificateFiles(certificate, read)) {
    error = "the store does not say where the certificate was read from";
    status = kInternal;
    certificate = nullptr;
  }
  if (certificate == nullptr) {
    fail(command, error, status);
    return nullptr;
  }
  m_files.signCertificate = read[0];
  m_files.signKey = read[1];
  m_files.kmCertificate = !partBytes(*certificate, &OMKICertificate::getKMCertificateDER).empty() ? read[2] : "";
  m_files.kmKey = !partBytes(*certificate, &OMKICertificate::getKMKeyDER).empty() ? read[3] : "";
  return certificate;
}

}  // namespace ommica
