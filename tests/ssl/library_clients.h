// TLS 1.0 clients made with the OpenSSL and GnuTLS libraries themselves, for what their command-line
// clients never do: send a request in full-size records (16384 bytes of data each). Each connects to
// 127.0.0.1:port, sends request in one call of its library, and reads the answer until the server
// closes. The server's chain is not checked: these clients test the record layer.
#pragma once

#include <string>

namespace omk::ssl::test {

struct ClientResult {
  bool ok = false;
  std::string answer;
  std::string error;  // what failed, with the library's words
};

// cipher: OpenSSL's name of the one suite offered ("AES128-SHA").
ClientResult openSslRequest(int port, const std::string &cipher, const std::string &request);
// priority: a GnuTLS priority string naming TLS 1.0 and the suite.
ClientResult gnuTlsRequest(int port, const std::string &priority, const std::string &request);

}  // namespace omk::ssl::test
