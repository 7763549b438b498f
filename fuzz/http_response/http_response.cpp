// The HTTP client's reader of responses, over a transport that hands the input over in pieces (so
// every receive boundary of the head, Content-Length and chunked bodies is met). Byte 0 picks the
// piece size; the rest is what the server sends. A response taken as complete has a parsed head and
// a body no longer than what was received.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "OMKInetConnection.h"

namespace {

class FeedTransport : public OMKInetTransport {
 public:
  FeedTransport(const uint8_t *data, size_t size, size_t piece) : m_data(data), m_size(size), m_piece(piece) {}
  int open(const std::string &, int) override { return 0; }
  int send(std::string_view) override { return 0; }
  int receive(char *buffer, int maximum, int &received) override {
    const size_t n = std::min({m_piece, m_size - m_at, static_cast<size_t>(maximum)});
    std::memcpy(buffer, m_data + m_at, n);
    m_at += n;
    received = static_cast<int>(n);
    return 0;
  }

 private:
  const uint8_t *m_data;
  size_t m_size;
  size_t m_piece;
  size_t m_at = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  FeedTransport transport(data + 1, size - 1, static_cast<size_t>(data[0]) * 16 + 1);
  OMKInetRequest request("http://relay.example:8080/OMKServerCertificate", OMKInetRequest::kGet, 0);
  OMKInetResponse response;
  OMKInetConnection connection(&request, &response);
  if (connection.sendRequestOver(transport) == 0) {
    if (response.headerLength() < 0 || response.getBody().size() > size) std::abort();
  }
  return 0;
}
