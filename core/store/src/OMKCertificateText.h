// The signing certificate's texts as the store reads them, taken from the certificate's getters
// into strings (the getters hand out texts that the caller frees), and copies of its four parts.
#pragma once

#include <cstdlib>
#include <string>

#include "OMKICertificate.h"
#include "omk/owner.h"

// A text a getter handed out, freed however the caller ends.
using OMKGetterText = omk::Owner<char, std::free>;

using OMKTextGetter = int (OMKICertificate::*)(char **, OMKCertificateUsage);

// The getter's result; `out` is its text, or "" when it gave none.
inline int signingText(OMKICertificate &certificate, OMKTextGetter getter, std::string &out) {
  char *text = nullptr;
  const int status = (certificate.*getter)(&text, OMK_SIGN);
  const OMKGetterText owned(text);
  out = text != nullptr ? text : "";
  return status;
}

// One attribute of the issuer (which 1) or subject name: extractRDN's result and value.
inline int nameAttribute(OMKICertificate &certificate, int type, int which, std::string &out) {
  char *text = nullptr;
  const int status = certificate.extractRDN(type, which, &text);
  const OMKGetterText owned(text);
  out = text != nullptr ? text : "";
  return status;
}

// Copies the four parts (signing certificate, signing key, KM certificate, KM key) into four
// owned buffers (anything whose get() gives a VLT_BIN *). 0, or the first failing copy's status
// (the later parts are not copied).
template <typename Buffers>
int copyParts(OMKICertificate &certificate, Buffers &parts) {
  int status = certificate.getCertificateDER(parts[0].get());
  if (status == 0) status = certificate.getKeyDER(parts[1].get());
  if (status == 0) status = certificate.getKMCertificateDER(parts[2].get());
  if (status == 0) status = certificate.getKMKeyDER(parts[3].get());
  return status;
}
