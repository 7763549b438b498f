// A certificate of a medium named on the command line as a page names it: the media code and the
// issuer and serial fields of a certificate list line (prefixes match, as in the store's lookup).
//   ommica export --media 101 --issuer "cn=yessignCA Class 2" --serial 1a2b
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "OMKICertificate.h"
#include "OMKICertificateService.h"

namespace ommica {

struct CertificateSelector {
  bool mediaGiven = false;
  int media = 0;
  std::string issuer;
  std::string serial;
  bool issuerGiven = false;
  bool serialGiven = false;

  // All three options were given.
  bool complete() const { return mediaGiven && issuerGiven && serialGiven; }
};

// When args[i] is --media, --issuer or --serial, takes it and its value (i moves to the value) and
// returns true; `error` says what is wrong with the value, if anything. False for other arguments.
bool takeSelectorOption(std::span<const std::string_view> args, std::size_t &i, CertificateSelector &selector,
                        std::string &error);

// Lists the selected medium and looks the certificate up. The certificate belongs to the store
// (never deleted). Null with a message and the exit status when the medium holds no match.
OMKICertificate *findSelectedCertificate(OMKICertificateService &service, const CertificateSelector &selector,
                                         std::string &error, int &status);

}  // namespace ommica
