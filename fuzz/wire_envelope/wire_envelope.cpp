// The envelope between the core and the relay, from both ends, with the development relay
// credential of the build tree. Byte 0 picks what the rest is:
//   0  a serialised message: whatever parses serialises back to the same bytes;
//   1  a sealed response the client opens (after sealing a request, so it holds a session key);
//   2  a sealed request the relay opens (its request reader);
//   3  fields of a response the relay seals under a real session key: the client must open it
//      and find the same fields, so the parser behind the check is fuzzed too.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "OMKMessage.h"
#include "OMKRelayEnvelope.h"
#include "OMKRelayProtocol.h"
#include "OMKSecureEnvelope.h"
#include "VortaAcPKI.h"
#include "relay_credential.h"
#include "omk/secret.h"

namespace {

using fuzzrelay::relay;

// A client and a relay that agreed on a session key through one real request.
struct Session {
  OMKSecureEnvelope client{relay().certificate};
  OMKRelayEnvelope server;
  Session() {
    OMKMessage request(3), opened;
    request.setInt(omk::wire::kFieldType, omk::wire::kDownloadRequest);
    request.setText(omk::wire::kFieldHashCode, "0123456789ABCDEF");
    std::string sealed;
    if (client.seal(request, sealed) != 0 || server.openRequest(sealed, relay().key, opened) != 0) std::abort();
  }
};

bool sameFields(const OMKMessage &a, const OMKMessage &b) {
  if (a.fieldCount() != b.fieldCount()) return false;
  for (int32_t n = 0; n < a.fieldCount(); ++n) {
    const auto x = a.view(n), y = b.view(n);
    if (!std::equal(x.begin(), x.end(), y.begin(), y.end())) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const std::span<const uint8_t> rest(data + 1, size - 1);
  const std::string_view text(reinterpret_cast<const char *>(rest.data()), rest.size());
  switch (data[0] % 4) {
    case 0: {
      OMKMessage message;
      if (message.parse(rest) == 0) {
        omk::SecretBytes again;
        if (message.serialize(again) != 0 || !std::equal(again.begin(), again.end(), rest.begin(), rest.end()))
          std::abort();
      }
      break;
    }
    case 1: {
      Session s;
      OMKMessage response;
      s.client.open(text, response);
      break;
    }
    case 2: {
      OMKRelayEnvelope server;
      OMKMessage request;
      server.openRequest(text, relay().key, request);
      break;
    }
    default: {
      Session s;
      OMKMessage response = fuzzrelay::messageOfFields(rest);
      OMKMessage opened;
      std::string sealed;
      if (s.server.sealResponse(response, sealed) != 0) break;
      if (s.client.open(sealed, opened) != 0 || !sameFields(response, opened)) std::abort();
      break;
    }
  }
  return 0;
}
