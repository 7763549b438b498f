// Proof of possession for an upload: a PKCS#7 SignedData over a short text, made with the signing
// key of a certificate set (internal to the core).
#pragma once

#include "OMKErrorState.h"
#include "VortaAcIO.h"

class OMKICertificate;

class OMKSignText {
 public:
  OMKSignText();
  ~OMKSignText();
  OMKSignText(const OMKSignText &) = delete;
  OMKSignText &operator=(const OMKSignText &) = delete;

  // *out = a new buffer (released with VLT_BIN_Free) holding the DER of a SignedData over the
  // text's bytes, content and signing certificate included. 0, OMK_ERR_INVALID_PARAMETER or a toolkit code (recorded
  // and logged).
  int sign(OMKICertificate *certificate, const char *text, const char *password, VLT_BIN **out);

 private:
  OMKErrorState *m_errorState;
};
