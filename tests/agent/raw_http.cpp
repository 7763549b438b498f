/*
 * Carries one HTTP exchange over a plain socket, so a test decides the exact bytes sent.
 * httpRequest builds the text; rawExchange sends it, reads until the peer closes and splits the
 * answer into status, headers and body. connectFrom supplies the socket when the connection must
 * come from a chosen loopback address. Status 0 stands for no connection, or for an answer without
 * a complete HTTP/1.1 head.
 */
#include "raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/sockets.h"

namespace agent::test {

int connectFrom(const std::string &source, uint16_t port) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  // Zeroed, so the source port is 0 and the system picks a free one at bind.
  sockaddr_in from{}, to{};
  from.sin_family = to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  // A receive gives up after 10 seconds, so a silent server cannot hang the test.
  timeval tv{10, 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (::bind(s, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0 ||
      ::connect(s, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

RawResponse rawExchange(uint16_t port, const std::string &request, const std::string &source) {
  RawResponse out;
  int s = source.empty() ? platform::tcpConnect("127.0.0.1", port, 10) : connectFrom(source, port);
  if (s < 0) return out;
  // One send may take only part of the request, so the loop goes on from the first unsent byte.
  size_t sent = 0;
  while (sent < request.size()) {
    int n = platform::socketSend(s, reinterpret_cast<const uint8_t *>(request.data()) + sent, request.size() - sent);
    if (n <= 0) break;  // the server may refuse before reading everything
    sent += static_cast<size_t>(n);
  }
  std::string raw;
  uint8_t buffer[4096];
  for (;;) {
    int n = platform::socketRecv(s, buffer, sizeof buffer);
    if (n <= 0) break;
    raw.append(reinterpret_cast<char *>(buffer), static_cast<size_t>(n));
  }
  platform::socketClose(s);

  size_t headEnd = raw.find("\r\n\r\n");
  if (raw.rfind("HTTP/1.1 ", 0) != 0 || headEnd == std::string::npos) return out;
  // The code follows the nine characters of "HTTP/1.1 ", and atoi stops at the first character
  // after the digits.
  out.status = std::atoi(raw.c_str() + 9);
  size_t pos = raw.find("\r\n") + 2;
  // The last header line ends exactly at headEnd, so the search for its line end still succeeds.
  // Without any header, pos starts at headEnd + 2 and the loop is skipped.
  while (pos < headEnd) {
    size_t eol = raw.find("\r\n", pos);
    std::string line = raw.substr(pos, eol - pos);
    size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    for (auto &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    // A repeated header keeps its last value.
    out.headers[name] = value;
    pos = eol + 2;
  }
  out.body = raw.substr(headEnd + 4);
  return out;
}

std::string httpRequest(const std::string &method, const std::string &path,
                        const std::map<std::string, std::string> &headers, const std::string &body) {
  std::string r = method + " " + path + " HTTP/1.1\r\n";
  for (const auto &[name, value] : headers) r += name + ": " + value + "\r\n";
  // A POST with an empty body still announces Content-Length: 0.
  if (!body.empty() || method == "POST") r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  r += "Connection: close\r\n\r\n" + body;
  return r;
}

}  // namespace agent::test
