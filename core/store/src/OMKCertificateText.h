// The signing certificate's texts as the store reads them, taken from the certificate's getters
// into strings (the getters hand out texts that the caller frees).
#pragma once

#include <cstdlib>
#include <string>

#include "OMKICertificate.h"

using OMKTextGetter = int (OMKICertificate::*)(char **, OMKCertificateUsage);

// The getter's result; `out` is its text, or "" when it gave none.
inline int signingText(OMKICertificate &certificate, OMKTextGetter getter, std::string &out) {
  char *text = nullptr;
  const int status = (certificate.*getter)(&text, OMK_SIGN);
  out = text != nullptr ? text : "";
  std::free(text);
  return status;
}

// One attribute of the issuer (which 1) or subject name: extractRDN's result and value.
inline int nameAttribute(OMKICertificate &certificate, int type, int which, std::string &out) {
  char *text = nullptr;
  const int status = certificate.extractRDN(type, which, &text);
  out = text != nullptr ? text : "";
  std::free(text);
  return status;
}
