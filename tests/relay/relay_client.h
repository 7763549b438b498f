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

// Where a request comes from: a loopback address of its own (127.0.0.2, ...; empty: 127.0.0.1)
// and header lines added to it ("X-Real-IP: 10.0.0.1\r\n"), as a proxy in front would send.
struct Via {
  std::string source;
  std::string headers;
};

// Sends bytes as they are to 127.0.0.1:port and reads until the relay closes the connection.
HttpReply rawExchange(uint16_t port, const std::string &request, const Via &via = {});
HttpReply get(uint16_t port, const std::string &path, const Via &via = {});
HttpReply post(uint16_t port, const std::string &path, const std::string &body, const Via &via = {});
// A connected TCP socket to 127.0.0.1:port from source (empty: any), or -1.
int connectFrom(uint16_t port, const std::string &source);

// /healthz is answered from a check made every second: true once it answers status (within 5 s).
bool healthBecomes(uint16_t port, int status);

struct Outcome {
  int status = 0;       // HTTP status of the certificate fetch when it failed, else of the service answer
  int result = -1;      // field 3 (absent: 0); -1 when the answer could not be opened
  std::string message;  // field 4
  Bytes pkcs12;         // field 2
};

// Fetches the certificate, seals message, posts it and opens the answer.
Outcome send(uint16_t port, OMKMessage &message, const std::string &basePath = "", const Via &via = {});
Outcome upload(uint16_t port, const std::string &hashCode, const Bytes &pkcs12, const Bytes &signedData);
Outcome download(uint16_t port, const std::string &hashCode, const Via &via = {});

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
