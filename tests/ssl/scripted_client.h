// A client driven step by step by a test, to put a server in situations the library's own client
// never creates: an SSL 2.0-format hello, a later version, a broken premaster secret, a missing
// message. It keeps its own handshake hashes and derives its keys with the key-derivation
// components.
#pragma once

#include <optional>

#include "crypto/handshake_hash.h"
#include "crypto/key_block.h"
#include "crypto/protection.h"
#include "link.h"
#include "messages/messages.h"

namespace omk::ssl::test {

class ScriptedClient {
 public:
  // Talks over link as its client end (the library's server sits at the other end).
  ScriptedClient(Link &link, uint16_t suite) : link_(link), suite_(suite) {}

  // A v3 ClientHello offering the suite (and 0x00FF when scsv).
  void sendHello(ProtocolVersion version, bool scsv = false);
  // An SSL 2.0-format ClientHello with the given 3-byte cipher specs and challenge.
  void sendV2Hello(ProtocolVersion version, const Bytes &specs, const Bytes &challenge);
  // Takes the server's first flight off the wire; false when it is not all there or malformed.
  bool readServerFlight();
  // ClientKeyExchange carrying encrypted (or, when empty, premaster encrypted to the server's
  // certificate); the keys then follow from premaster.
  void sendKeyExchange(const Bytes &premaster, const Bytes &encrypted = {});
  void sendChangeCipherSpecAndFinished();
  // The server's ChangeCipherSpec and Finished; true when its verify data is right.
  bool readServerFinished();
  // A raw record.
  void sendRecord(uint8_t type, const Bytes &fragment);

  // The premaster secret a correct client would use: 48 random bytes after the hello's version.
  Bytes premaster() const;

  ServerHello serverHello;
  std::vector<Bytes> serverChain;
  crypto::Version version = crypto::Version::Tls10;
  Random clientRandom{};

 private:
  void sendHandshake(uint8_t type, const Bytes &body);
  std::vector<WireRecord> takeRecords();

  Link &link_;
  uint16_t suite_;
  ProtocolVersion helloVersion_;
  crypto::HandshakeHash hashes_;
  crypto::Secret master_;
  crypto::KeyMaterial keys_;
  crypto::RecordProtection write_, read_;
};

}  // namespace omk::ssl::test
