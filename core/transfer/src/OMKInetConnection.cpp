/*
 * Carries out one HTTP exchange: picks a transport by the URL's scheme, sends the request text,
 * and receives blocks until the response is complete. The receive loop appends each block to the
 * response and looks for the end of the head in a small window that overlaps the previous block.
 * Once the head is parsed, either the announced length or the chunk framing decides when to stop,
 * and the body is then stored in the response.
 */
#include "OMKInetConnection.h"

#include <array>
#include <cstring>
#include <memory>
#include <string_view>

#include "ChunkFraming.h"
#include "PlainSocketTransport.h"
#include "SSLTransport.h"
#include "VortaAcIO.h"

namespace {

constexpr int kFailed = -1;
// The window: the last bytes of the stream before the newest block, so a "\r\n\r\n" split
// between two blocks is still seen. Filler before the first block.
constexpr size_t kPrefixBytes = 7;
constexpr std::string_view kFiller = "OMKHTTP";
static_assert(kFiller.size() == kPrefixBytes);

// Brackets the toolkit's socket and trace layers around one exchange.
struct ToolkitLayers {
  ToolkitLayers() {
    VLT_Socket_Initialize();
    VLT_Trace_Initialize();
  }
  ~ToolkitLayers() {
    VLT_Socket_Finalize();
    VLT_Trace_Finalize();
  }
};

}  // namespace

int OMKInetConnection::sendRequest() {
  if (m_request == nullptr || m_response == nullptr) return kFailed;
  // Declared before the transport so that it is destroyed after it: the transport closes its
  // socket while the toolkit's socket layer is still up.
  ToolkitLayers layers;
  std::unique_ptr<OMKInetTransport> transport;
  switch (m_request->url().scheme) {
    case OMKInetURL::kHttp:
      transport = std::make_unique<PlainSocketTransport>();
      break;
    case OMKInetURL::kHttps:
      transport = std::make_unique<SSLTransport>();
      break;
    // Reached by ftp and unusable URLs, which parse to a scheme but have no transport here.
    default:
      return kFailed;
  }
  return sendRequestOver(*transport);
}

int OMKInetConnection::sendRequestOver(OMKInetTransport &transport) {
  if (m_request == nullptr || m_response == nullptr) return kFailed;
  const OMKInetURL &url = m_request->url();
  // Repeated here because this method can be called directly with a transport, without the switch
  // in sendRequest.
  if (url.scheme != OMKInetURL::kHttp && url.scheme != OMKInetURL::kHttps) return kFailed;
  const std::string &text = m_request->buildText();
  // An empty text means the method and content type do not form a supported request; nothing is
  // connected in that case.
  if (text.empty()) return kFailed;
  int status = transport.open(url.host, url.port);
  if (status != 0) return status;
  status = transport.send(text);
  if (status != 0) return status;
  status = receiveResponse(transport);
  if (status == 0) transport.finish();
  return status;
}

int OMKInetConnection::receiveResponse(OMKInetTransport &transport) {
  OMKInetResponse &response = *m_response;
  // The extra byte is never received into, so it stays zero and strlen stops inside the array even
  // when all 2047 bytes are filled.
  std::array<char, kBlockBytes + 1> block;
  std::string window(kFiller);
  size_t total = 0;
  size_t expected = 0;
  bool lengthKnown = false;
  bool headParsed = false;
  bool chunked = false;
  ChunkFraming framing;

  for (;;) {
    // Cleared each round; otherwise a short block would be followed by bytes of the longer one
    // before it.
    block.fill('\0');
    int n = 0;
    const int status = transport.receive(block.data(), kBlockBytes, n);
    if (status != 0) return status;
    // A stream that ends before the response is complete is a failure, never a reason to spin.
    if (n <= 0) return kFailed;
    total += static_cast<size_t>(n);
    if (total > kMaxResponseBytes) return kFailed;
    // The block is text: a zero byte ends what is kept of it.
    const std::string_view text(block.data(), std::strlen(block.data()));
    response.append(text);
    window.resize(kPrefixBytes);
    window.append(text);

    bool complete = false;
    // If one block ends in "\r\n\r" and the next begins with "\n", the window still holds the
    // first three bytes and the match succeeds. At most three bytes of the mark can lie in the
    // earlier block, so seven are enough.
    if (!headParsed && window.find("\r\n\r\n") != std::string::npos) {
      if (!response.parseHead()) return kFailed;
      headParsed = true;
      std::string value;
      if (response.getHeader("Content-Length", value) == 0) {
        const long long length = omk::inet::leadingDecimal(value);
        // Checked before the casts, so a negative or huge length cannot distort the sum below. A
        // head of 120 bytes with length 500 gives expected 620.
        if (length < 0 || static_cast<unsigned long long>(length) > kMaxResponseBytes) return kFailed;
        expected = static_cast<size_t>(response.headerLength()) + static_cast<size_t>(length);
        lengthKnown = true;
      } else if (response.getHeader("Transfer-Encoding", value) == 0) {
        chunked = true;
      } else {
        // With neither header nothing would tell where the body ends, so the exchange fails.
        return kFailed;
      }
    }
    if (chunked) {
      // headerLength() is the offset just past the empty line, so the framing sees the body from
      // its first byte.
      const std::string_view body = std::string_view(response.received()).substr(static_cast<size_t>(response.headerLength()));
      const ChunkFraming::Status framed = framing.feed(body);
      if (framed == ChunkFraming::kMalformed) return kFailed;
      complete = framed == ChunkFraming::kComplete;
    } else if (lengthKnown) {
      // More than announced completes as well; the body is cut at the announced length.
      complete = total >= expected;
    }

    if (complete) {
      std::string value;
      if (chunked) {
        if (response.getHeader("Transfer-Encoding", value) == 0 && value == "chunked") response.setBody(framing.body());
      } else {
        response.getHeader("Content-Length", value);
        const size_t length = static_cast<size_t>(omk::inet::leadingDecimal(value));
        response.setBody(response.received().substr(static_cast<size_t>(response.headerLength()), length));
      }
      return 0;
    }
    const std::string &received = response.received();
    // The filler in front keeps the window at seven bytes even when fewer have arrived: after
    // "HTTP" the tail is "OMKHTTPHTTP" and the window "TTPHTTP".
    const std::string tail = std::string(kFiller) + received.substr(received.size() > kPrefixBytes ? received.size() - kPrefixBytes : 0);
    window = tail.substr(tail.size() - kPrefixBytes);
  }
}
