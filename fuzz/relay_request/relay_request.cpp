// The relay's reader of requests, from the bytes of a POST body to a checked request, with the
// development relay credential of the build tree. Byte 0 picks what the rest is:
//   0  a body as received ("data=" + key;payload;check);
//   1  the fields of a request the client seals under a real session key (each a 1-byte length and
//      its bytes), so the checks behind the envelope (type, hash code, PKCS#12, signed data) meet
//      fuzzed fields;
//   2  PKCS#7 signed data, checked as an upload's proof of possession;
//   3  a request path, routed under the base "/relay".
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "OMKMessage.h"
#include "OMKRelayEnvelope.h"
#include "OMKSecureEnvelope.h"
#include "OMKWireForm.h"
#include "RequestReader.h"
#include "Route.h"
#include "VortaAcPKI.h"
#include "relay_credential.h"

namespace {

using fuzzrelay::relay;

int readBody(std::string_view body) {
  OMKRelayEnvelope envelope;
  OMKMessage message;
  omk::relay::RelayRequest request;
  return omk::relay::readServiceRequest(body, *relay().prepared, envelope, message, request);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const std::span<const uint8_t> rest(data + 1, size - 1);
  const std::string_view text(reinterpret_cast<const char *>(rest.data()), rest.size());
  switch (data[0] % 4) {
    case 0:
      readBody(text);
      break;
    case 1: {
      OMKMessage request = fuzzrelay::messageOfFields(rest);
      if (request.fieldCount() == 0) break;  // no message to parse at the other end
      OMKSecureEnvelope client(relay().certificate);
      std::string sealed;
      if (client.seal(request, sealed) != 0) break;
      // A sealed request is always read as one; only its fields can be refused.
      if (readBody(omk::wire::formBody(sealed)) == omk::relay::kNotSealed) std::abort();
      break;
    }
    case 2:
      omk::relay::checkUploadSignature(rest);
      break;
    default:
      omk::relay::routeOf(text, "/relay");
      break;
  }
  return 0;
}
