// One HTTP exchange: sends a request and reads its response until it is complete by its
// Content-Length or its chunked framing, then extracts the body. One request per connection.
#pragma once

#include <cstddef>

#include "OMKInetRequest.h"
#include "OMKInetResponse.h"
#include "OMKInetTransport.h"

class OMKInetConnection {
 public:
  // The most a response may hold; a longer one fails the exchange.
  static constexpr size_t kMaxResponseBytes = size_t{16} << 20;
  // Receive block: at most this many bytes per receive.
  static constexpr int kBlockBytes = 2047;

  // Both are borrowed; either may be null, which fails sendRequest.
  OMKInetConnection(OMKInetRequest *request, OMKInetResponse *response)
      : m_request(request), m_response(response) {}

  // 0 when a complete response arrived and its body was extracted. Otherwise -1 (unusable URL,
  // no connection, a head without length or chunked coding, a stream that ended early, a
  // response over the limit) or the failing transport's code.
  int sendRequest();
  // The same exchange over a given transport.
  int sendRequestOver(OMKInetTransport &transport);

 private:
  int receiveResponse(OMKInetTransport &transport);

  OMKInetRequest *m_request;
  OMKInetResponse *m_response;
};
