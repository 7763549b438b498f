// The probe's two runs: a client that connects (twice with --reuse, the second time on a copied
// context offering the first session), sends a request and reads the answer; a server that accepts
// connections, answers each request with a fixed response and reports resumed sessions.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace vltssl {

struct ProbeOptions {
  bool server = false;
  std::string host = "127.0.0.1";
  uint16_t port = 0;
  uint8_t versionMinor = 1;  // client: 0 SSL 3.0, 1 TLS 1.0
  std::vector<uint8_t> suites = {11, 10};
  int traceLevel = 0;
  std::string certificateFile, keyFile, anchorFile;
  bool requestCertificate = false;  // server
  bool reuse = false;               // client
  std::string request;              // client: sent after the handshake
  std::string expect;               // client: the answer must contain it
  std::string response;             // server: sent for each request
  int count = 1;                    // server: connections to serve
  std::string portFile;             // server: the port in use is written here
  bool cacheSessions = true;        // server
};

// Exit status: 0 when every handshake and exchange succeeded; progress and failures (with the
// library's code and reason) go to out.
int runClient(const ProbeOptions &options, std::ostream &out);
int runServer(const ProbeOptions &options, std::ostream &out);

}  // namespace vltssl
