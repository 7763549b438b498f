// The http transport: one TCP socket of the I/O toolkit, closed when the transport goes.
#pragma once

#include "OMKInetTransport.h"

class PlainSocketTransport : public OMKInetTransport {
 public:
  PlainSocketTransport() = default;
  ~PlainSocketTransport() override;
  PlainSocketTransport(const PlainSocketTransport &) = delete;
  PlainSocketTransport &operator=(const PlainSocketTransport &) = delete;

  int open(const std::string &host, int port) override;
  int send(std::string_view bytes) override;
  // A negative count of the toolkit (failure or time-out) is the result.
  int receive(char *buffer, int maximum, int &received) override;

 private:
  int m_socket = -1;
};
