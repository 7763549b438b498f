#include "crypto/codes.h"
#include "messages/hello_head.h"

namespace omk::ssl {
namespace {

// version, random, session ID length, suite, compression method: a body must be longer.
constexpr size_t kMinBodyExclusive = 37;

}  // namespace

int parseServerHello(std::span<const uint8_t> body, ServerHello &out) {
  out = ServerHello{};
  if (body.size() <= kMinBodyExclusive) return codes::kBadLength;
  ByteReader r(body);
  if (!readHelloHead(r, out.version, out.random, out.sessionId) || !r.u16(out.suite) || !r.u8(out.compression)) {
    return codes::kBadLength;
  }
  return codes::kOk;
}

Bytes writeServerHello(const ServerHello &hello) {
  ByteWriter w;
  writeHelloHead(w, hello.version, hello.random, hello.sessionId);
  w.u16(hello.suite);
  w.u8(hello.compression);
  if (hello.renegotiationInfo) {
    w.open(2);
    w.u16(kRenegotiationInfoExtension);
    w.open(2);
    w.u8(0);  // renegotiated_connection: empty on a first handshake
    w.close();
    w.close();
  }
  return w.take();
}

}  // namespace omk::ssl
