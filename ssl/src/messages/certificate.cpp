/*
 * Reads and writes a Certificate body: a 3-byte list length around certificates that each carry
 * their own 3-byte length. A failed parse leaves the chain empty.
 */
#include "crypto/codes.h"
#include "messages/messages.h"
#include "omk/bytes.h"

namespace omk::ssl {
namespace {

// The list length and at least one certificate with its length: a body must be longer.
constexpr size_t kMinBodyExclusive = 6;

}  // namespace

int parseCertificate(std::span<const uint8_t> body, std::vector<Bytes> &chain) {
  chain.clear();
  if (body.size() <= kMinBodyExclusive) return codes::kBadLength;
  ByteReader r(body);
  ByteReader list;
  // The list must fill the body exactly. One certificate of a single byte gives 3 + 3 + 1 = 7
  // bytes, the shortest body accepted.
  if (!r.prefixed(3, list) || !r.done()) return codes::kBadLength;
  while (!list.done()) {
    std::span<const uint8_t> certificate;
    if (!list.prefixed(3, certificate) || certificate.empty() || chain.size() == kMaxChain) {
      chain.clear();
      return codes::kBadLength;
    }
    chain.emplace_back(certificate.begin(), certificate.end());
  }
  return codes::kOk;
}

Bytes writeCertificate(const std::vector<Bytes> &chain) {
  ByteWriter w;
  w.open(3);
  for (const Bytes &certificate : chain) {
    w.open(3);
    w.bytes(certificate);
    w.close();
  }
  w.close();
  return w.take();
}

}  // namespace omk::ssl
