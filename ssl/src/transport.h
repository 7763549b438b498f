// The byte stream under the records: the caller's I/O callbacks, or the socket itself through the
// platform layer when they are absent.
#pragma once

#include <cstddef>
#include <cstdint>

#include "VortaAcSSL.h"

namespace omk::ssl {

class Transport {
 public:
  void configure(const VLT_SSL_CALLBACKS &callbacks) {
    recv_ = callbacks.iocb_recv;
    send_ = callbacks.iocb_send;
  }
  void attach(intptr_t userData) { userData_ = userData; }
  intptr_t userData() const { return userData_; }

  // Receives between 1 and n bytes into p and sets got: 0; or 39012 when the peer closed, 39013
  // when the call would block, 39010 on failure.
  int recv(uint8_t *p, size_t n, size_t &got);
  // Sends between 1 and n bytes from p and sets sent: 0; or 39014 when the call would block,
  // 39011 on failure.
  int send(const uint8_t *p, size_t n, size_t &sent);

 private:
  decltype(VLT_SSL_CALLBACKS::iocb_recv) recv_ = nullptr;
  decltype(VLT_SSL_CALLBACKS::iocb_send) send_ = nullptr;
  intptr_t userData_ = -1;
};

}  // namespace omk::ssl
