/*
 * Turns a ClientHello body, in v3 or SSL 2.0 format, into the same ClientHello struct, so later
 * code need not care which format arrived. Both parsers clear the output first, check lengths
 * before using the fields, and run the suites through offersScsv. On failure the output may be
 * partly filled and must not be used.
 */
#include <algorithm>

#include "crypto/codes.h"
#include "messages/hello_head.h"

namespace omk::ssl {
namespace {

// Smallest v3 body: version, random, empty session ID, one suite, one compression method.
constexpr size_t kMinBody = 41;
// Smallest SSL 2.0-format message accepted.
constexpr size_t kMinV2Message = 44;
constexpr uint8_t kV2ClientHello = 1;
constexpr size_t kV2SpecLength = 3;
constexpr size_t kMinChallenge = 16;

// Suites are big-endian byte pairs, so the bytes 00 FF at an even offset match; the i + 1 bound
// keeps an odd trailing byte from being read past.
bool offersScsv(std::span<const uint8_t> suites) {
  for (size_t i = 0; i + 1 < suites.size(); i += 2) {
    if ((suites[i] << 8 | suites[i + 1]) == kRenegotiationScsv) return true;
  }
  return false;
}

// Looks through the extensions for an empty renegotiation_info. false for a malformed block.
bool readExtensions(ByteReader &r, bool &renegotiationSignal) {
  ByteReader list;
  if (!r.prefixed(2, list) || !r.done()) return false;
  while (!list.done()) {
    uint16_t type = 0;
    std::span<const uint8_t> data;
    if (!list.u16(type) || !list.prefixed(2, data)) return false;
    // The single zero byte is the inner length of an empty renegotiated_connection. Other contents
    // leave the signal as it was, so a suite-based signal is never cleared here.
    if (type == kRenegotiationInfoExtension && data.size() == 1 && data[0] == 0) renegotiationSignal = true;
  }
  return true;
}

}  // namespace

int parseClientHello(std::span<const uint8_t> body, ClientHello &out) {
  out = ClientHello{};
  // 41 = 2 version + 32 random + 1 ID length + 2 suites length + 2 suite + 1 compression length +
  // 1 method.
  if (body.size() < kMinBody) return codes::kBadLength;
  ByteReader r(body);
  std::span<const uint8_t> suites, compressions;
  if (!readHelloHead(r, out.version, out.random, out.sessionId) || !r.prefixed(2, suites) || suites.size() < 2 ||
      suites.size() % 2 != 0 || !r.prefixed(1, compressions) || compressions.empty()) {
    return codes::kBadLength;
  }
  out.suites.assign(suites.begin(), suites.end());
  out.compressions.assign(compressions.begin(), compressions.end());
  out.renegotiationSignal = offersScsv(suites);
  // A body that ends after the compression methods is valid; extensions are read only when bytes
  // remain.
  if (!r.done() && !readExtensions(r, out.renegotiationSignal)) return codes::kBadLength;
  return codes::kOk;
}

int parseV2ClientHello(std::span<const uint8_t> message, ClientHello &out) {
  out = ClientHello{};
  if (message.size() < kMinV2Message) return codes::kBadLength;
  ByteReader r(message);
  uint8_t type = 0;
  uint16_t specLength = 0, sessionIdLength = 0, challengeLength = 0;
  if (!r.u8(type)) return codes::kBadLength;
  if (type != kV2ClientHello) return codes::kIllegalParameter;
  std::span<const uint8_t> specs, challenge;
  if (!r.u8(out.version.major) || !r.u8(out.version.minor) || !r.u16(specLength) || !r.u16(sessionIdLength) ||
      !r.u16(challengeLength) || specLength == 0 || specLength % kV2SpecLength != 0 || sessionIdLength != 0 ||
      challengeLength < kMinChallenge || !r.bytes(specLength, specs) || !r.bytes(challengeLength, challenge)) {
    return codes::kBadLength;
  }
  for (size_t i = 0; i < specs.size(); i += kV2SpecLength) {
    if (specs[i] != 0) continue;  // an SSL 2.0 cipher kind
    // The spec 00 00 2F becomes the suite 00 2F, while 01 00 80 is skipped. If every spec is
    // skipped, suites stays empty and the result is still kOk.
    out.suites.push_back(specs[i + 1]);
    out.suites.push_back(specs[i + 2]);
  }
  out.renegotiationSignal = offersScsv(out.suites);
  // The challenge right-aligned in 32 bytes: leading zeros, or its last 32 bytes.
  const size_t take = std::min(challenge.size(), kRandomLength);
  // A 16-byte challenge fills random[16] to random[31], and the first 16 bytes keep the zeros set
  // by the reset above.
  std::copy(challenge.end() - static_cast<ptrdiff_t>(take), challenge.end(),
            out.random.end() - static_cast<ptrdiff_t>(take));
  // This format has no compression field, so the null method is filled in.
  out.compressions = {0};
  return codes::kOk;
}

// Writes no extensions and ignores renegotiationSignal; a caller that wants to signal must put
// 0x00FF into suites.
Bytes writeClientHello(const ClientHello &hello) {
  ByteWriter w;
  writeHelloHead(w, hello.version, hello.random, hello.sessionId);
  w.open(2);
  w.bytes(hello.suites);
  w.close();
  w.open(1);
  w.bytes(hello.compressions);
  w.close();
  return w.take();
}

}  // namespace omk::ssl
