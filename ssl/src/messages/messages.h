// The handshake messages: each is read from its body as its wire schema and written back the same
// way. Parsers check every length against its buffer and return 39030 for a malformed body unless
// said otherwise; they never act on what they read.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "common.h"
#include "crypto/version.h"

namespace omk::ssl {

constexpr size_t kRandomLength = 32;
constexpr size_t kMaxSessionId = 32;
// The chain a peer may send, and the CA names kept from or put into a CertificateRequest.
constexpr size_t kMaxChain = 5;
constexpr size_t kMaxCaNames = 30;
// Signalling cipher suite value of a client that supports secure renegotiation.
constexpr uint16_t kRenegotiationScsv = 0x00FF;
constexpr uint16_t kRenegotiationInfoExtension = 0xFF01;

using Random = std::array<uint8_t, kRandomLength>;

// ClientHello (client_hello.cpp).
struct ClientHello {
  ProtocolVersion version;
  Random random{};
  Bytes sessionId;
  Bytes suites;  // 2-byte codes as offered
  Bytes compressions;
  // The suite 0x00FF or an empty renegotiation_info extension was offered.
  bool renegotiationSignal = false;
};
int parseClientHello(std::span<const uint8_t> body, ClientHello &out);
// SSL 2.0-format ClientHello, from its message bytes: 39147 for a message type other than 1,
// 39030 for lengths that do not fit. Only 3-byte specs whose first byte is 0 become suites; the
// challenge is right-aligned in the random.
int parseV2ClientHello(std::span<const uint8_t> message, ClientHello &out);
Bytes writeClientHello(const ClientHello &hello);

// ServerHello (server_hello.cpp). Bytes after the compression method (extensions) are ignored.
struct ServerHello {
  ProtocolVersion version;
  Random random{};
  Bytes sessionId;
  uint16_t suite = 0;
  uint8_t compression = 0;
  // Answer a client's secure-renegotiation signal with an empty renegotiation_info extension.
  bool renegotiationInfo = false;
};
int parseServerHello(std::span<const uint8_t> body, ServerHello &out);
Bytes writeServerHello(const ServerHello &hello);

// Certificate (certificate.cpp): a 3-byte list length and each certificate with a 3-byte length.
// An empty list, a zero-length certificate and more than kMaxChain certificates are refused.
int parseCertificate(std::span<const uint8_t> body, std::vector<Bytes> &chain);
Bytes writeCertificate(const std::vector<Bytes> &chain);

// ServerKeyExchange for RSA (server_key_exchange.cpp).
struct ServerKeyExchange {
  std::span<const uint8_t> modulus;
  std::span<const uint8_t> exponent;
  std::span<const uint8_t> params;  // modulus and exponent with their length fields, as sent
  std::span<const uint8_t> signature;
};
int parseServerKeyExchange(std::span<const uint8_t> body, ServerKeyExchange &out);

// CertificateRequest (certificate_request.cpp). At most kMaxCaNames names are kept.
struct CertificateRequest {
  Bytes types;
  std::vector<Bytes> caNames;
};
int parseCertificateRequest(std::span<const uint8_t> body, CertificateRequest &out);
Bytes writeCertificateRequest(std::span<const uint8_t> types, const std::vector<Bytes> &caNames);

// ServerHelloDone (server_hello_done.cpp): an empty body.
int parseServerHelloDone(std::span<const uint8_t> body);

// ClientKeyExchange (client_key_exchange.cpp): the encrypted premaster secret, with a 2-byte length
// under TLS 1.0 and alone under SSL 3.0.
int parseClientKeyExchange(crypto::Version version, std::span<const uint8_t> body,
                           std::span<const uint8_t> &encrypted);
Bytes writeClientKeyExchange(crypto::Version version, std::span<const uint8_t> encrypted);

// CertificateVerify (certificate_verify.cpp): a signature with a 2-byte length.
int parseCertificateVerify(std::span<const uint8_t> body, std::span<const uint8_t> &signature);
Bytes writeCertificateVerify(std::span<const uint8_t> signature);

// Finished (finished.cpp): 0 when the body is the expected verify data (same length and bytes,
// compared in constant time), 39140 otherwise.
int checkFinished(std::span<const uint8_t> body, std::span<const uint8_t> expected);

}  // namespace omk::ssl
