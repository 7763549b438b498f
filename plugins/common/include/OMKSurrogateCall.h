// The elevated saveCertificate as it crosses between a host and its surrogate process. A call is
// one frame (a 4-byte length, then the media as a 4-byte two's-complement number and the four
// hexadecimal texts, each after its 4-byte length); the answer is one frame holding the result.
// Big-endian throughout. Every buffer that held the texts is wiped.
#pragma once

#include <array>

#include "OMKScriptText.h"
#include "platform/elevation.h"

namespace omk::script {

struct SaveCall {
  int media = 0;
  // Certificate, key, key-management certificate, key-management key.
  std::array<WipedText, 4> texts;
};

// False when the peer is gone.
bool sendSaveCall(platform::SurrogateChannel &channel, int media, const char *certificateHex, const char *keyHex,
                  const char *kmCertificateHex, const char *kmKeyHex);
// False at the peer's end, after timeoutMs (negative: no bound) or on a frame that is not a call.
bool receiveSaveCall(platform::SurrogateChannel &channel, SaveCall &call, int timeoutMs);

bool sendSaveResult(platform::SurrogateChannel &channel, int result);
bool receiveSaveResult(platform::SurrogateChannel &channel, int &result, int timeoutMs);

}  // namespace omk::script
