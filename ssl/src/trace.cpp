/*
 * Writes trace lines for messages and raw records through callbacks that configure() stored. The
 * level is tested first, so a call below its threshold returns without touching a callback. A null
 * callback is skipped on its own, which means the text prefix of a record can appear without the
 * record itself.
 */
#include "trace.h"

namespace omk::ssl {
namespace {

constexpr uint8_t kMessageLevel = 3;
constexpr uint8_t kRecordLevel = 4;

}  // namespace

void Tracer::print(const char *text) const {
  if (print_ != nullptr) print_(text);
}

// A null name prints nothing, so the result of handshakeName can be passed on unchecked for an
// unknown type.
void Tracer::message(bool sending, const char *name) const {
  if (level_ < kMessageLevel || name == nullptr) return;
  // Data travels from client to server when the client sends or the server receives.
  const bool clientToServer = sending == (role_ == Role::Client);
  print(clientToServer ? "(C->S)" : "(C<-S)");
  print("\t");
  print(name);
  print("\n");
}

const char *Tracer::handshakeName(uint8_t type) {
  switch (type) {
    case 1: return "Handshake (client hello)";
    case 2: return "Handshake (server hello)";
    case 11: return "Handshake (certificate)";
    case 12: return "Handshake (server key exchange)";
    case 13: return "Handshake (certificate request)";
    case 14: return "Handshake (server hello done)";
    case 15: return "Handshake (certificate verify)";
    case 16: return "Handshake (client key exchange)";
    case 20: return "Handshake (finished)";
    default: return nullptr;
  }
}

void Tracer::record(bool sending, std::span<const uint8_t, 5> header, std::span<const uint8_t> fragment) const {
  if (level_ < kRecordLevel) return;
  print(sending ? "Write " : "Read  ");
  // The header splits into type (byte 0), version (bytes 1 and 2) and length (bytes 3 and 4). The
  // fragment goes without a separate size.
  if (record_ != nullptr) record_(header[0], header.data() + 1, header.data() + 3, fragment.data());
}

void Tracer::v2Record(std::span<const uint8_t, 2> header, std::span<const uint8_t> data) const {
  if (level_ < kRecordLevel) return;
  print("Read V2Record \n");
  if (hexdump_ != nullptr) {
    hexdump_(header.data(), static_cast<int>(header.size()));
    hexdump_(data.data(), static_cast<int>(data.size()));
  }
}

}  // namespace omk::ssl
