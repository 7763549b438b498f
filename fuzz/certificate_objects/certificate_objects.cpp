// Certificates that come from outside become certificate objects and then folders on a medium: a
// PKCS#12 from the relay (setPKCS12) and the four hex texts of an elevated save. Byte 0 picks:
//   0  a PKCS#12 file with its MAC made valid under the password "pw";
//   1  the SafeContents of a PKCS#12 plain safe, packed with a valid MAC;
//   2  four hex texts separated by "$": certificate, key, KM certificate, KM key.
// A certificate that loads and has an install path on the local disk must get the folder layout of
// its type: <base>\NPKI\<issuer o>\USER\<subject> or <base>\GPKI\Certificate\Class<n>, with no
// component a name could have added, and stay below the base.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "OMKCertificateDB.h"
#include "OMKICertificate.h"
#include "OMKICertificateService.h"
#include "pkcs12_pack.h"
#include "platform/profile.h"

namespace {

void useFreshProfile() {
  static const bool ready = [] {
    static std::string home =
        std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/omk-fuzz-XXXXXX";
    if (mkdtemp(home.data()) == nullptr) std::abort();
    setenv("OMMICA_HOME", home.c_str(), 1);
    std::atexit([] { std::filesystem::remove_all(home); });
    platform::reloadProfile();
    return true;
  }();
  (void)ready;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (size_t at = 0;;) {
    const size_t end = text.find(separator, at);
    parts.push_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) return parts;
    at = end + 1;
  }
}

void checkInstallPath(OMKICertificate &certificate) {
  std::string path;
  if (OMKCertificateDB::getInstance()->getCertificateInstallPath(path, 0, certificate) != 0) return;
  const std::vector<std::string_view> parts = split(path, '\\');
  size_t npki = 0;
  while (npki < parts.size() && parts[npki] != "NPKI" && parts[npki] != "GPKI") ++npki;
  if (npki == parts.size()) std::abort();
  const size_t expected = parts[npki] == "NPKI" ? 4 : 3;  // NPKI org USER subject | GPKI Certificate ClassN
  if (parts.size() - npki != expected) std::abort();
  if (parts[npki] == "NPKI" && parts[npki + 2] != "USER") std::abort();
  for (size_t i = npki; i < parts.size(); ++i)
    if (parts[i].empty() || parts[i] == "." || parts[i] == ".." || parts[i].find('/') != std::string_view::npos)
      std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  useFreshProfile();
  const uint8_t *rest = data + 1;
  const size_t restSize = size - 1;
  switch (data[0] % 3) {
    case 0:
    case 1: {
      std::vector<uint8_t> file = data[0] % 3 == 0 ? omk::fuzz::remac(rest, restSize, "pw", 2)
                                                   : omk::fuzz::packSafeContents(rest, restSize, "pw", 2);
      if (file.empty()) break;
      VLT_BIN pfx{static_cast<uint32_t>(file.size()), file.data()};
      OMKICertificate certificate;
      if (certificate.setPKCS12(&pfx, "pw") == 0) checkInstallPath(certificate);
      break;
    }
    default: {
      const std::string text(reinterpret_cast<const char *>(rest), restSize);
      std::vector<std::string> hex;
      for (std::string_view part : split(text, '$')) hex.emplace_back(part);
      hex.resize(4);
      OMKICertificateService service;
      OMKICertificate *made = nullptr;
      const int rc = service.getCertificate(hex[0].c_str(), hex[1].c_str(), hex[2].c_str(), hex[3].c_str(), &made);
      std::unique_ptr<OMKICertificate> owned(made);
      if (rc == 0 && owned) checkInstallPath(*owned);
      break;
    }
  }
  return 0;
}
