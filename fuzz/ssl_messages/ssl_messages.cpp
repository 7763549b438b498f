// Byte 0 picks the message; the rest is its body.
#include <cstddef>
#include <cstdint>
#include <span>

#include "crypto/codes.h"
#include "messages/messages.h"

namespace {

using namespace omk::ssl;

// Traps on any difference, which ends the run as a finding. Lengths are compared first, because
// std::equal walks the whole of written and would read past a shorter body.
void same(const Bytes &written, std::span<const uint8_t> body) {
  if (written.size() != body.size() || !std::equal(written.begin(), written.end(), body.begin())) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const std::span<const uint8_t> body(data + 1, size - 1);
  // The modulo gives every byte value a case: 18 leaves 7, the SSL 3.0 key exchange.
  switch (data[0] % 11) {
    case 0: {  // server receives
      ClientHello hello;
      if (parseClientHello(body, hello) == 0 && hello.sessionId.size() <= kMaxSessionId && hello.suites.size() >= 2) {
        // Without extensions the form is canonical.
        const Bytes written = writeClientHello(hello);
        // A differing length is tolerated, as when the body carries extensions.
        if (written.size() == body.size()) same(written, body);
      }
      break;
    }
    case 1: {  // server receives
      ClientHello hello;
      // Suites are held as bytes, two to a suite, so an odd count would mean half a suite. The SSL
      // 2.0 format has no compression list, so the parser must supply the single entry itself.
      if (parseV2ClientHello(body, hello) == 0 && (hello.suites.size() % 2 != 0 || hello.compressions.size() != 1)) {
        __builtin_trap();
      }
      break;
    }
    case 2: {  // client receives
      ServerHello hello;
      if (parseServerHello(body, hello) == 0) {
        const Bytes written = writeServerHello(hello);
        // Only the prefix is compared, so bytes after the rewritten fields are allowed.
        same(written, body.first(written.size()));
      }
      break;
    }
    case 3: {  // both receive
      std::vector<Bytes> chain;
      if (parseCertificate(body, chain) == 0) {
        if (chain.empty() || chain.size() > kMaxChain) __builtin_trap();
        same(writeCertificate(chain), body);
      }
      break;
    }
    case 4: {  // client receives
      ServerKeyExchange ske;
      if (parseServerKeyExchange(body, ske) == 0 && (ske.modulus.empty() || ske.exponent.empty())) __builtin_trap();
      break;
    }
    case 5: {  // client receives
      CertificateRequest request;
      if (parseCertificateRequest(body, request) == 0) {
        if (request.caNames.size() > kMaxCaNames) __builtin_trap();
        const Bytes written = writeCertificateRequest(request.types, request.caNames);
        // At exactly kMaxCaNames the list may be a shortened one, so the round trip is demanded
        // only below it.
        if (request.caNames.size() < kMaxCaNames) same(written, body);
      }
      break;
    }
    case 6:  // client receives
      // The result is ignored: only crashes and sanitizer reports count here.
      parseServerHelloDone(body);
      break;
    case 7:
    case 8: {  // server receives, SSL 3.0 or TLS 1.0
      // TLS 1.0 puts a two-byte length before the encrypted secret, so each version needs its own
      // round trip.
      const auto version = data[0] % 11 == 7 ? omk::ssl::crypto::Version::Ssl30 : omk::ssl::crypto::Version::Tls10;
      std::span<const uint8_t> encrypted;
      if (parseClientKeyExchange(version, body, encrypted) == 0) same(writeClientKeyExchange(version, encrypted), body);
      break;
    }
    case 9: {  // server receives
      std::span<const uint8_t> signature;
      if (parseCertificateVerify(body, signature) == 0) same(writeCertificateVerify(signature), body);
      break;
    }
    default: {  // both receive: a Finished against 12 bytes of expected data
      static const uint8_t expected[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
      const bool equal = body.size() == 12 && std::equal(body.begin(), body.end(), expected);
      // Traps both ways, on a wrong body accepted and on the right one refused: the 11 bytes 1 to
      // 11 must be refused.
      if ((checkFinished(body, expected) == 0) != equal) __builtin_trap();
      break;
    }
  }
  return 0;
}
