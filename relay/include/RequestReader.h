// Everything the relay reads out of a POST to the service path, from the body's bytes to a
// checked request. Kept apart from the HTTP server so that it can be driven with any bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "OMKMessage.h"
#include "OMKRelayEnvelope.h"
#include "VortaAcPKI.h"

namespace omk::relay {

// Field limits of a request (the body limit bounds the whole).
inline constexpr size_t kHashCodeDigits = 64;
inline constexpr size_t kMaxPkcs12Bytes = 48 * 1024;
inline constexpr size_t kMaxSignedDataBytes = 16 * 1024;

enum class RequestType { Upload, Download };

struct RelayRequest {
  RequestType type = RequestType::Download;
  std::string hashCode;                  // 64 hexadecimal digits as sent
  std::span<const uint8_t> pkcs12;       // upload: views into the message
  std::span<const uint8_t> signedData;
};

// The result of reading a body: not a sealed request at all (answered with HTTP 400 and no
// envelope), or an opened request with the relay's result code for it (0: valid).
inline constexpr int kNotSealed = -1;

// body = "data=" + key;payload;check. Opens it with the relay's key (prepared once with
// VLT_PreparedKey_New) into envelope (ready to seal
// the answer) and message, then checks the fields into request (views into message). kNotSealed,
// or a RelayResult: unknown type, bad hash code, missing certificate or field over its limit.
int readServiceRequest(std::string_view body, const VLT_PREPARED_KEY &relayKey, OMKRelayEnvelope &envelope,
                       OMKMessage &message, RelayRequest &request);

// The checks of an opened message alone.
int readRequestFields(const OMKMessage &message, RelayRequest &request);

// An upload's proof of possession: the PKCS#7 signature verifies with the signer certificate it
// carries, and the signed text begins with that certificate's subject name. kResultOk,
// kResultBadSignature or kResultSignerMismatch.
int checkUploadSignature(std::span<const uint8_t> signedData);

// True when text begins with the subject name dn, or is dn cut to the 255 bytes a sign text holds.
bool signerBeginsText(std::string_view dn, std::string_view text);

}  // namespace omk::relay
