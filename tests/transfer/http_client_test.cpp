// The HTTP client: URLs, request texts byte for byte, and the receive loop fed by a scripted
// transport that hands over prepared pieces exactly as they are cut, plus one exchange over a
// real loopback socket.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "OMKInetConnection.h"
#include "OMKInetRequest.h"
#include "OMKInetResponse.h"
#include "loopback_peer.h"

namespace {

// Gives each prepared piece as one receive (cut to the block size), then reports the peer closed
// (or `endStatus` when set). `more` may make further pieces on demand.
class ScriptedTransport : public OMKInetTransport {
 public:
  // Each element is one scripted receive, so the places where a test cuts its strings are the
  // block borders the client sees. Keep pieces non-empty: an empty one gives status 0 with zero
  // bytes, which looks the same as the peer closing.
  explicit ScriptedTransport(std::vector<std::string> pieces) : pieces_(pieces.begin(), pieces.end()) {}
  int open(const std::string &host, int port) override {
    ++opens;
    host_ = host;
    port_ = port;
    return 0;
  }
  int send(std::string_view bytes) override {
    sent += bytes;
    return 0;
  }
  int receive(char *buffer, int maximum, int &received) override {
    ++receives;
    received = 0;
    // Asked only once the queue has run dry, so prepared pieces go first. When `more` returns
    // false its text is dropped and the call falls through to `endStatus`.
    if (pieces_.empty() && more) {
      std::string piece;
      if (more(piece)) pieces_.push_back(piece);
    }
    // `received` is still 0 here, so an `endStatus` of 0 stands for an orderly close and any other
    // value for a failed receive.
    if (pieces_.empty()) return endStatus;
    std::string &piece = pieces_.front();
    // A piece longer than the block is not lost: the rest stays at the front of the queue for the
    // next call. With a block of 2048, a piece of 5000 bytes would come as 2048, 2048 and 904.
    const size_t n = std::min(piece.size(), static_cast<size_t>(maximum));
    std::copy_n(piece.data(), n, buffer);
    piece.erase(0, n);
    if (piece.empty()) pieces_.pop_front();
    received = static_cast<int>(n);
    return 0;
  }

  int opens = 0;
  int receives = 0;
  int endStatus = 0;
  std::string sent;
  std::function<bool(std::string &)> more;
  std::string host_;
  int port_ = 0;

 private:
  std::deque<std::string> pieces_;
};

struct Exchange {
  int status;
  std::string body;
};

// Runs one GET through the given transport and copies the body out before the request and response
// objects go away. The body is returned whatever the status, so a caller has to look at `status`
// first.
Exchange exchange(ScriptedTransport &transport, const std::string &url = "http://relay/OMKServerCertificate") {
  OMKInetRequest request(url, OMKInetRequest::kGet, OMKInetRequest::kTextHtml);
  OMKInetResponse response;
  OMKInetConnection connection(&request, &response);
  const int status = connection.sendRequestOver(transport);
  return {status, response.getBody()};
}

const std::string kUserAgent = "User-Agent: Ommica/1.0 (\"OMK_OS\"; ko-KR)";

// Compares only the built text, with no connection. An explicit port 80 is left out of Host for
// http, while https names 443 even when the URL does not. A GET keeps its query in the path and
// still counts it in Content-Length ("q=12" gives 4, without the fragment). A POST moves the query
// into the body ("data=k+/=;p;c" gives 13) and leaves the fragment on the path.
TEST(InetRequest, TextsByteForByte) {
  const struct {
    const char *url;
    int method;
    int contentType;
    // Empty when the method and content type do not go together and no text may be built.
    std::string text;
  } cases[] = {
      {"http://relay/OMKServerCertificate", 0, 0,
       "GET /OMKServerCertificate HTTP/1.1\r\nContent-Type: text/html; charset=UTF-8\r\nHost: relay\r\n"
       "Keep-alive: *\r\n" + kUserAgent + "\r\nContent-Length: 0\r\n\r\n"},
      {"HTTPS://relay/x", 0, 0,
       "GET /x HTTP/1.1\r\nContent-Type: text/html; charset=UTF-8\r\nHost: relay:443\r\nKeep-alive: *\r\n" +
           kUserAgent + "\r\nContent-Length: 0\r\n\r\n"},
      {"http://relay:80/", 0, 0,
       "GET / HTTP/1.1\r\nContent-Type: text/html; charset=UTF-8\r\nHost: relay\r\nKeep-alive: *\r\n" + kUserAgent +
           "\r\nContent-Length: 0\r\n\r\n"},
      {"http://user:pw@relay:8080/a/b;p?q=12#frag", 0, 0,
       "GET /a/b;p?q=12#frag HTTP/1.1\r\nContent-Type: text/html; charset=UTF-8\r\nHost: relay:8080\r\n"
       "Keep-alive: *\r\n" + kUserAgent + "\r\nContent-Length: 4\r\n\r\n"},
      {"http://relay/OMKService?data=k+/=;p;c#f", 1, 1,
       "POST /OMKService#f HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nHost: relay\r\n"
       "Keep-alive: *\r\n" + kUserAgent + "\r\nContent-Length: 13\r\n\r\ndata=k+/=;p;c"},
      // An "@" of the query is not user information.
      {"http://relay/s?who=a@b", 0, 0,
       "GET /s?who=a@b HTTP/1.1\r\nContent-Type: text/html; charset=UTF-8\r\nHost: relay\r\nKeep-alive: *\r\n" +
           kUserAgent + "\r\nContent-Length: 7\r\n\r\n"},
      // Only GET with choice 0 and POST with 1 or 2 make a request.
      {"http://relay/", 0, 1, ""},
      {"http://relay/", 1, 0, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.url);
    OMKInetRequest request(c.url, c.method, c.contentType);
    EXPECT_EQ(request.buildText(), c.text);
  }
}

// A return of 0 does not mean that the value was taken: "HOST" is accepted, yet the text keeps the
// Host that comes from the URL. Only the empty name is reported as an error.
TEST(InetRequest, HeadersKeepTheFirstValueWhateverTheCase) {
  OMKInetRequest request("http://relay/", 0, 0);
  EXPECT_EQ(request.setHeader("", "x"), -1);
  EXPECT_EQ(request.setHeader("HOST", "elsewhere"), 0);
  EXPECT_NE(request.buildText().find("\r\nHost: relay\r\n"), std::string::npos);
  EXPECT_EQ(request.buildText().find("elsewhere"), std::string::npos);
}

// Covers a URL without a path, a bracketed IPv6 host, ports outside the range (65536 is one above
// the highest), other schemes and no scheme at all.
TEST(InetConnection, UnusableUrlsSendNothing) {
  for (const char *url : {"http://relay", "http://[::1]/x", "http://relay:65536/", "http://relay:-1/",
                          "ftp://relay/file", "gopher://relay/", "relay/x"}) {
    SCOPED_TRACE(url);
    // A good answer is ready, so a status of -1 can only come from the URL, and zero opens show
    // that it was turned down before connecting.
    ScriptedTransport transport({omk::test::httpAnswer("x")});
    EXPECT_EQ(exchange(transport, url).status, -1);
    EXPECT_EQ(transport.opens, 0);
  }
}

// The same few bodies arrive under different cuts, since the loop must not depend on where a
// receive ends. Sizes rule over content: the chunk "a\r\nb" has size 4, so its inner line end is
// data. A zero byte ends the text of its block, which is why a body announced as 5 bytes comes
// back as "ab".
TEST(InetConnection, ResponsesCompleteByLengthOrChunkFraming) {
  // Stops short of the blank line that ends the headers, so that each row can place that line end,
  // or split it, where it needs to.
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n";
  const std::string chunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  const struct {
    const char *name;
    std::vector<std::string> pieces;
    std::string body;
  } cases[] = {
      {"head end split between blocks", {head + "\r", "\n", "hello"}, "hello"},
      {"head end split after two bytes", {head.substr(0, head.size() - 1), "\n\r\nhel", "lo"}, "hello"},
      {"exact length in one block", {head + "\r\nhello"}, "hello"},
      {"body cut at the announced length", {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef"}, "abc"},
      {"status line without reason", {"HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nok"}, "ok"},
      {"header split at a bare colon", {"HTTP/1.1 200 OK\r\nServer:x\r\nContent-Length:2\r\n\r\nok"}, "ok"},
      {"block with a zero byte", {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab" + std::string(1, '\0') + "cd"}, "ab"},
      {"chunked in the first window", {chunkedHead + "5\r\nhello\r\n0\r\n\r\n"}, "hello"},
      {"chunked over later windows", {chunkedHead, "5\r\nhello\r\n", "6\r\n world\r\n", "0\r\n", "\r\n"}, "hello world"},
      // A receive ending right after a data line that reads as hexadecimal 0 is not the end.
      {"data line like a zero size", {chunkedHead, "2\r\nzz\r\n", "3\r\nend\r\n", "0\r\n\r\n"}, "zzend"},
      {"chunk data with line ends", {chunkedHead + "4\r\na\r\nb\r\n0\r\n\r\n"}, "a\r\nb"},
      {"chunk extension and trailer", {chunkedHead + "3;x=1\r\nabc\r\n0\r\nX-T: 1\r\n\r\n"}, "abc"},
      {"long body over many blocks", {"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'b')},
       std::string(5000, 'b')},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedTransport transport(c.pieces);
    const Exchange result = exchange(transport);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.body, c.body);
  }
}

// Malformed, unframed or cut-off answers all give -1, while a failing receive passes its own
// status through, here -2. In the chunk row the size "a" is hexadecimal for 10 but only 5 bytes
// follow. The length 16777217 is 16 MiB plus one and fails on the header alone.
TEST(InetConnection, IncompleteOrUnframedResponsesFail) {
  const std::string chunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  const struct {
    const char *name;
    std::vector<std::string> pieces;
    // What the transport reports after the last piece: 0 for a close, -2 for a receive error.
    int endStatus;
    int status;
  } cases[] = {
      {"no length and no chunking", {"HTTP/1.1 200 OK\r\nServer: x\r\n\r\nbody"}, 0, -1},
      {"header names compare exactly", {"HTTP/1.1 200 OK\r\ncontent-length: 4\r\n\r\nbody"}, 0, -1},
      {"peer closes before the length", {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort"}, 0, -1},
      {"peer closes inside a chunk", {chunkedHead + "a\r\nshort"}, 0, -1},
      {"receive fails", {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort"}, -2, -2},
      {"nothing received", {}, 0, -1},
      {"chunk size not hexadecimal", {chunkedHead + "zz\r\nab\r\n0\r\n\r\n"}, 0, -1},
      {"chunk data not followed by a line end", {chunkedHead + "2\r\nabc\r\n0\r\n\r\n"}, 0, -1},
      {"announced length over the limit", {"HTTP/1.1 200 OK\r\nContent-Length: 16777217\r\n\r\n"}, 0, -1},
      {"header line without a colon", {"HTTP/1.1 200 OK\r\nbroken\r\n\r\n"}, 0, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedTransport transport(c.pieces);
    transport.endStatus = c.endStatus;
    EXPECT_EQ(exchange(transport).status, c.status);
  }
}

TEST(InetConnection, ResponseOverSixteenMebibytesFails) {
  // The size ffffff is 16777215, one byte under 16 MiB, so the chunk header alone does not break
  // the limit; the data has to be fed to reach it.
  ScriptedTransport transport({"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffff\r\n"});
  size_t given = 0;
  transport.more = [&given](std::string &piece) {
    piece.assign(2047, 'x');
    given += piece.size();
    // Stops the supply at 20 MiB, so a client that ignored the limit would see a close and fail
    // the check on `given` instead of reading without end. The piece that reaches the mark is
    // counted but not handed over.
    return given < (size_t{20} << 20);
  };
  EXPECT_EQ(exchange(transport).status, -1);
  // The slack is one piece, since the client can notice the excess only after receiving it.
  EXPECT_LE(given, (size_t{16} << 20) + 2047);
}

// The cuts fall inside the blank line after the headers and between chunk data and its line end,
// this time with the client's own transport.
TEST(InetConnection, RealSocketExchangeSendsTheRequestAndReadsPieces) {
  omk::test::LoopbackPeer peer([](const omk::test::PeerRequest &) {
    return std::vector<std::string>{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r", "\n4\r\nPEM-", "\r\n4\r\ntext",
                                    "\r\n0\r\n\r\n"};
  });
  OMKInetRequest request(peer.url() + "/cert.jsp", OMKInetRequest::kGet, OMKInetRequest::kTextHtml);
  OMKInetResponse response;
  OMKInetConnection connection(&request, &response);
  ASSERT_EQ(connection.sendRequest(), 0);
  EXPECT_EQ(response.getBody(), "PEM-text");
  // The peer stores a request before it answers, so the entry is there once the exchange has
  // returned. The assertion also guards the index below.
  ASSERT_EQ(peer.requests().size(), 1u);
  // The peer keeps the head without its closing blank line, so that is put back before comparing.
  // This GET has no query and therefore no body to add.
  EXPECT_EQ(peer.requests()[0].head + "\r\n\r\n", request.buildText());
}

TEST(InetConnection, NoPeerFailsWithoutSending) {
  uint16_t port = 0;
  {
    // Lives only for this block: it obtains a free port from the system, and its destructor closes
    // the listener so that nothing answers there afterwards.
    omk::test::LoopbackPeer peer([](const omk::test::PeerRequest &) { return std::vector<std::string>{}; });
    port = static_cast<uint16_t>(peer.port());
  }
  OMKInetRequest request("http://127.0.0.1:" + std::to_string(port) + "/", 0, 0);
  OMKInetResponse response;
  EXPECT_EQ(OMKInetConnection(&request, &response).sendRequest(), -1);
  // A missing request is refused with the same -1 as a failed connection.
  EXPECT_EQ(OMKInetConnection(nullptr, &response).sendRequest(), -1);
}

}  // namespace
