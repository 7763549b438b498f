#include "crypto/codes.h"
#include "messages/messages.h"
#include "omk/bytes.h"

namespace omk::ssl {
namespace {

// Shortest DER distinguished name, and shortest non-empty list of them.
constexpr size_t kMinName = 3;

}  // namespace

int parseCertificateRequest(std::span<const uint8_t> body, CertificateRequest &out) {
  out = CertificateRequest{};
  ByteReader r(body);
  std::span<const uint8_t> types;
  ByteReader names;
  if (!r.prefixed(1, types) || types.empty() || !r.prefixed(2, names) || !r.done()) return codes::kBadLength;
  // An empty list is taken as "any authority", as servers that name none send it.
  if (!names.done() && names.remaining() < kMinName) return codes::kBadLength;
  out.types.assign(types.begin(), types.end());
  while (!names.done()) {
    std::span<const uint8_t> name;
    if (!names.prefixed(2, name) || name.size() < kMinName) {
      out.caNames.clear();
      return codes::kBadLength;
    }
    if (out.caNames.size() < kMaxCaNames) out.caNames.emplace_back(name.begin(), name.end());
  }
  return codes::kOk;
}

Bytes writeCertificateRequest(std::span<const uint8_t> types, const std::vector<Bytes> &caNames) {
  ByteWriter w;
  w.open(1);
  w.bytes(types);
  w.close();
  w.open(2);
  for (size_t i = 0; i < caNames.size() && i < kMaxCaNames; ++i) {
    w.open(2);
    w.bytes(caNames[i]);
    w.close();
  }
  w.close();
  return w.take();
}

}  // namespace omk::ssl
