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

// Sends request as it is and reads until the server closes the connection.
RawResponse rawExchange(uint16_t port, const std::string &request);

// A request with the given head lines (each "Name: value"), Connection: close and the body.
std::string httpRequest(const std::string &method, const std::string &path,
                        const std::map<std::string, std::string> &headers, const std::string &body = {});

}  // namespace agent::test
