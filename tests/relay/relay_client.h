// The client side of the relay for tests and benchmarks: raw HTTP over loopback, and sealed requests made with
// the wire module exactly as the transfer makes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "OMKMessage.h"

namespace relaytest {

using Bytes = std::vector<uint8_t>;

struct HttpReply {
  int status = 0;  // 0: no answer (connection closed without one)
  std::string head;
  std::string body;
};

// Sends bytes as they are to 127.0.0.1:port and reads until the relay closes the connection.
HttpReply rawExchange(uint16_t port, const std::string &request);
HttpReply get(uint16_t port, const std::string &path);
HttpReply post(uint16_t port, const std::string &path, const std::string &body);

struct Outcome {
  int status = 0;       // HTTP status of the certificate fetch when it failed, else of the service answer
  int result = -1;      // field 3 (absent: 0); -1 when the answer could not be opened
  std::string message;  // field 4
  Bytes pkcs12;         // field 2
};

// Fetches the certificate, seals message, posts it and opens the answer.
Outcome send(uint16_t port, OMKMessage &message, const std::string &basePath = "");
Outcome upload(uint16_t port, const std::string &hashCode, const Bytes &pkcs12, const Bytes &signedData);
Outcome download(uint16_t port, const std::string &hashCode);

// The hash code the client sends for an authentication code: upper-case hexadecimal SHA-256.
std::string hashCodeOf(const std::string &code);
// PKCS#7 signed data over text, signed with the build's development relay credential (or its
// root, when byRoot), whose subject names are kSignerName and kRootName.
Bytes signText(const std::string &text, bool byRoot = false);
inline const std::string kSignerName = "cn=localhost,o=Ommica Development";
// A sign text as an upload makes it: the signer's name and a ctime time.
std::string signTextOf(const std::string &name);

std::string relayPkiFile(const std::string &name);
Bytes randomBytes(size_t count);

}  // namespace relaytest
