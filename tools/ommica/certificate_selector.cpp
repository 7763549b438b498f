#include "certificate_selector.h"

#include <cstdlib>

#include "certificate_folder.h"
#include "commands.h"

namespace ommica {

bool takeSelectorOption(std::span<const std::string_view> args, std::size_t &i, CertificateSelector &selector,
                        std::string &error) {
  const std::string_view option = args[i];
  if (option != "--media" && option != "--issuer" && option != "--serial") return false;
  if (option == "--media") {
    selector.mediaGiven = takeDecimal(args, i, selector.media, error);
    return true;
  }
  if (i + 1 >= args.size()) {
    error = std::string(option) + " needs a value";
    return true;
  }
  const std::string_view value = args[++i];
  if (option == "--issuer") {
    selector.issuer = value;
    selector.issuerGiven = true;
  } else {
    selector.serial = value;
    selector.serialGiven = true;
  }
  return true;
}

OMKICertificate *findSelectedCertificate(OMKICertificateService &service, const CertificateSelector &selector,
                                         std::string &error) {
  char *list = nullptr;
  if (service.getCertificateList(selector.media, &list) != 0) {
    error = "cannot list medium " + std::to_string(selector.media) + ": " + lastError();
    return nullptr;
  }
  std::free(list);
  OMKICertificate *certificate = nullptr;
  if (service.getCertificate(selector.media, selector.issuer.c_str(), selector.serial.c_str(), &certificate) != 0) {
    error = "no certificate of issuer \"" + selector.issuer + "\" and serial \"" + selector.serial + "\" on medium " +
            std::to_string(selector.media);
    return nullptr;
  }
  return certificate;
}

}  // namespace ommica
