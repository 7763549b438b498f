// The context of one connection: configuration, own credentials, session, handshake progress, the
// record layer and the application-data progress. Created value-initialised (zero-filled).
#pragma once

#include <vector>

#include "VortaAcSSL.h"
#include "common.h"
#include "crypto/handshake_hash.h"
#include "crypto/key_block.h"
#include "crypto/secret.h"
#include "crypto/suite_params.h"
#include "handshake/state.h"
#include "messages/messages.h"
#include "record/layer.h"

namespace omk::ssl {

struct Session {
  Bytes id;
  uint16_t suite = 0;
  uint8_t compression = 0;
  crypto::Secret master;
  uint8_t attribute = 0;
  Resumption resumption = Resumption::Full;
};

// Everything a handshake builds up; reset (secrets wiped) at the start and end of every handshake.
struct Handshake {
  HandshakeStep step = HandshakeStep::Start;
  uint16_t flags = 0;
  Random clientRandom{};
  Random serverRandom{};
  crypto::HandshakeHash hashes;
  std::vector<Bytes> peerChain;
  uint8_t peerKind = 0;
  // Client: the server asked for a certificate, naming these authorities.
  bool certificateRequested = false;
  std::vector<Bytes> receivedCaNames;
  // Client: the server's temporary RSA key from a ServerKeyExchange.
  Bytes tempModulus;
  Bytes tempExponent;
  // Client: a Certificate with the own chain went out.
  bool sentCertificate = false;
  crypto::Secret premaster;
  // Server, full handshake: the premaster secret that stands in for one that does not decrypt,
  // drawn with the server random.
  crypto::Secret fallbackPremaster;
  crypto::KeyMaterial keys;
  bool keysDerived = false;
  // Last handshake message type received from the server (client side: their order is fixed).
  uint8_t lastServerType = 0;
  // Server: the version the client's hello offered, and its secure-renegotiation signal.
  ProtocolVersion helloVersion;
  bool renegotiationSignal = false;
  // Server: this failure is returned without an alert.
  bool noAlert = false;
};

// Application data after the handshake.
struct Traffic {
  bool connected = false;
  // What remains of the last application-data record read (a view into the record reader).
  std::span<const uint8_t> pending;
  // A write or close_notify that is still going out.
  bool writing = false;
  size_t writeOffset = 0;
  bool closing = false;
};

}  // namespace omk::ssl

struct VLT_SSL_CTX {
  // Identity.
  bool initialised = false;
  omk::ssl::Role role = omk::ssl::Role::Client;
  int lastError = 0;
  // Configuration.
  VLT_SSL_CALLBACKS callbacks{};
  omk::ssl::Bytes suites;        // 2-byte codes, preference order
  omk::ssl::Bytes compressions;  // 1-byte methods
  uint8_t traceLevel = 0;
  // Client: the configured version. Server: the version of the current connection.
  omk::ssl::ProtocolVersion version;
  bool requestClientCertificate = false;
  omk::ssl::Bytes certificateTypes;
  // Own credentials.
  std::vector<omk::ssl::Bytes> ownChain;
  uint8_t ownKind = 0;
  int ownSigningType = 0;
  std::vector<omk::ssl::Bytes> caNames;
  // Session, handshake, records, application data.
  omk::ssl::Session session;
  omk::ssl::Handshake hs;
  omk::ssl::RecordLayer records;
  omk::ssl::Traffic traffic;
};

namespace omk::ssl {

// Stores code as the context's last error and returns it.
inline int fail(VLT_SSL_CTX &ctx, int code) {
  ctx.lastError = code;
  return code;
}

// Starts a connection on the socket: every per-connection state is reset (keys, hashes, pending
// records, peer chain, premaster secret); configuration and, on a client, the session stay.
void startConnection(VLT_SSL_CTX &ctx, intptr_t socket);

// Configures transport and tracing from the callbacks, trace level and role.
void configureRecordLayer(VLT_SSL_CTX &ctx);

// Runs the client or server handshake from where it stands (handshake/client.cpp, server.cpp).
int runClientHandshake(VLT_SSL_CTX &ctx);
int runServerHandshake(VLT_SSL_CTX &ctx);

}  // namespace omk::ssl
