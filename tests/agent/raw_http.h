// One HTTP/1.1 exchange over a fresh loopback connection, written byte for byte by the test.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace agent::test {

struct RawResponse {
  int status = 0;  // 0: no answer
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// Sends request as it is and reads until the server closes the connection. With a source address
// ("127.0.0.2"), the connection comes from there.
RawResponse rawExchange(uint16_t port, const std::string &request, const std::string &source = {});

// A connection to 127.0.0.1:port from the loopback address source; -1 when none could be made.
int connectFrom(const std::string &source, uint16_t port);

// A request with the given head lines (each "Name: value"), Connection: close and the body.
std::string httpRequest(const std::string &method, const std::string &path,
                        const std::map<std::string, std::string> &headers, const std::string &body = {});

}  // namespace agent::test
