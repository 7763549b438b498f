// Tracing through the caller's callbacks. Level 3 names every message, ChangeCipherSpec, alert and
// application-data record; level 4 and above also shows every record as it travels (protected
// records only in their protected form: no key material or plaintext reaches a callback).
#pragma once

#include <cstdint>
#include <span>

#include "VortaAcSSL.h"
#include "common.h"

namespace omk::ssl {

class Tracer {
 public:
  void configure(const VLT_SSL_CALLBACKS &callbacks, uint8_t level, Role role) {
    print_ = callbacks.tracecb_print;
    hexdump_ = callbacks.tracecb_hexdump;
    record_ = callbacks.tracecb_record;
    level_ = level;
    role_ = role;
  }

  // "(C->S)" / "(C<-S)", "\t", the name, "\n" (level 3).
  void message(bool sending, const char *name) const;
  // Name of a handshake message type; null for a type the library does not know.
  static const char *handshakeName(uint8_t type);

  // A record as written or read (level 4): "Write " / "Read  " and the record itself.
  void record(bool sending, std::span<const uint8_t, 5> header, std::span<const uint8_t> fragment) const;
  // An SSL 2.0-format record as read: its two length bytes and its data.
  void v2Record(std::span<const uint8_t, 2> header, std::span<const uint8_t> data) const;

 private:
  void print(const char *text) const;

  decltype(VLT_SSL_CALLBACKS::tracecb_print) print_ = nullptr;
  decltype(VLT_SSL_CALLBACKS::tracecb_hexdump) hexdump_ = nullptr;
  decltype(VLT_SSL_CALLBACKS::tracecb_record) record_ = nullptr;
  uint8_t level_ = 0;
  Role role_ = Role::Client;
};

}  // namespace omk::ssl
