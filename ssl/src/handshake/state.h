// Where a connection's handshake stands between calls.
#pragma once

#include <cstdint>

namespace omk::ssl {

enum class HandshakeStep : uint8_t {
  Start,
  // Client.
  ClientSendHello,
  ClientReadServerFlight,
  ClientSendKeyExchange,
  ClientSendFinished,
  ClientReadFinished,
  // Server.
  ServerReadHello,
  ServerSendHelloFlight,
  ServerReadClientFlight,
  ServerReadFinished,
  ServerSendFinished,
  // Both: the last flight is queued; complete once it has gone out.
  Finish,
};

// Resumption state of the session: 0 full handshake, 1 resumed, 2 offered by the client.
enum class Resumption : uint8_t { Full = 0, Resumed = 1, Offered = 2 };

// Bits of the handshake-message flags word; each message sent or received toggles its bit.
enum HandshakeFlag : uint16_t {
  kFlagClientHello = 0x0002,
  kFlagServerHello = 0x0004,
  kFlagServerCertificate = 0x0008,
  kFlagCertificateRequest = 0x0010,
  kFlagServerKeyExchange = 0x0020,
  kFlagServerHelloDone = 0x0040,
  kFlagClientCertificate = 0x0080,
  kFlagClientKeyExchange = 0x0100,
  kFlagCertificateVerify = 0x0200,
  kFlagClientFinished = 0x0400,
  kFlagServerFinished = 0x0800,
};

// The flag of a message type as sent by the client (fromServer false) or the server.
uint16_t handshakeFlag(uint8_t type, bool fromServer);

// True for the steps that wait for the peer's messages.
bool readsFromPeer(HandshakeStep step);

}  // namespace omk::ssl
