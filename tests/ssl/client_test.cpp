// The client against a server flight written by the test: version, suite, ServerKeyExchange.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "credentials.h"
#include "crypto/finished.h"
#include "link.h"
#include "messages/handshake_message.h"
#include "messages/messages.h"
#include "omk/bytes.h"
#include "omk/owner.h"

namespace omk::ssl::test {
namespace {

// Drives a real client by hand: start() obtains its hello, send() puts records straight into the
// bytes the client reads, and step() lets it continue. They are called in that order, because a
// signed key exchange needs the client random that start() saves.
struct ScriptedServer {
  Sides sides;
  Random clientRandom{};

  // Runs the client up to its wait for the server, and takes its hello off the wire.
  void start() {
    ASSERT_EQ(VLT_SSL_Connect(sides.client.get(), sides.link.clientHandle()), VLT_SSL_ERR_SOCKET_READ_WAIT);
    const std::vector<WireRecord> hello = records(sides.link.toServer.bytes);
    ASSERT_EQ(hello.size(), 1u);
    // The random starts at byte 6: 4 bytes of handshake header (type and 24-bit length), then 2
    // bytes of version.
    std::copy_n(hello[0].fragment.begin() + 6, 32, clientRandom.begin());
  }
  // The defaults answer the client's own offer, TLS 1.0 with suite 0x002F, so a test changes just
  // the value it wants refused.
  ServerHello hello(uint8_t minor = 1, uint16_t suite = 0x002F) const {
    ServerHello h;
    h.version = {3, minor};
    h.random.fill(0x33);
    h.sessionId = Bytes(32, 0x44);
    h.suite = suite;
    return h;
  }
  // Sends one record of framed messages.
  void send(const std::vector<std::pair<uint8_t, Bytes>> &messages) {
    Bytes fragment;
    for (const auto &[type, body] : messages) {
      const Bytes m = frameMessage(type, body);
      fragment.insert(fragment.end(), m.begin(), m.end());
    }
    Bytes &out = sides.link.toClient.bytes;
    // Record header: type 22 (handshake), version 3.1, then the length with its high byte first;
    // 300 bytes would be written as 1, 44. The version stays 3.1 even when the ServerHello inside
    // names another one.
    out.insert(out.end(), {22, 3, 1, static_cast<uint8_t>(fragment.size() >> 8), static_cast<uint8_t>(fragment.size())});
    out.insert(out.end(), fragment.begin(), fragment.end());
  }
  int step() { return VLT_SSL_Connect(sides.client.get(), sides.link.clientHandle()); }
};

TEST(ClientHandshakeTest, RefusesWhatItDidNotOffer) {
  struct Case {
    const char *name;
    uint8_t minor;
    uint16_t suite;
    int code;
  } cases[] = {
      {"server answers SSL 3.0 to TLS 1.0", 0, 0x002F, VLT_SSL_ERR_BAD_PROTOCOL_VERSION},
      {"server answers TLS 1.1", 2, 0x002F, VLT_SSL_ERR_BAD_PROTOCOL_VERSION},
      {"suite not offered", 1, 0x000A, VLT_SSL_ERR_ILLEGAL_PARAMETER},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer s;
    s.start();
    s.send({{2, writeServerHello(s.hello(c.minor, c.suite))}});
    EXPECT_EQ(s.step(), c.code);
    // The one record is the ClientHello, which start() reads without removing. An alert would
    // appear as a second record.
    EXPECT_EQ(records(s.sides.link.toServer.bytes).size(), 1u) << "the client sends no alert";
  }
}

TEST(ClientHandshakeTest, MessagesOutOfPlace) {
  const Bytes certificate = writeCertificate({pki().serverDer});
  // Well formed: modulus C5, exponent 3 and signature 77, each behind a 2-byte length. Parsing
  // therefore gives no reason to refuse it, and the absent certificate does.
  const Bytes ske = {0, 1, 0xC5, 0, 1, 3, 0, 1, 0x77};
  struct Case {
    const char *name;
    std::vector<std::pair<uint8_t, Bytes>> after;  // after the ServerHello
    int code;
  } cases[] = {
      {"ServerKeyExchange without Certificate", {{12, ske}}, VLT_SSL_ERR_NO_PEER_CERTIFICATE},
      {"Certificate twice", {{11, certificate}, {11, certificate}}, VLT_SSL_ERR_UNEXPECTED_MESSAGE},
      {"Finished in the first flight", {{20, Bytes(12)}}, VLT_SSL_ERR_UNEXPECTED_MESSAGE},
      {"empty certificate list", {{11, {0, 0, 0}}}, VLT_SSL_ERR_BAD_LENGTH},
      {"done with a body", {{11, certificate}, {14, {0}}}, VLT_SSL_ERR_BAD_LENGTH},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer s;
    s.start();
    // Each flight opens with an acceptable ServerHello, so the expected code comes from the
    // messages after it. They share one record, and a single step() reads them all.
    std::vector<std::pair<uint8_t, Bytes>> flight = {{2, writeServerHello(s.hello())}};
    flight.insert(flight.end(), c.after.begin(), c.after.end());
    s.send(flight);
    EXPECT_EQ(s.step(), c.code);
  }
}

// Returns the number big-endian in its shortest form, so 65537 becomes 01 00 01. Starting from a
// null pointer makes OpenSSL allocate the BIGNUM, which is why it is freed here.
Bytes bignum(EVP_PKEY *key, const char *name) {
  BIGNUM *n = nullptr;
  EVP_PKEY_get_bn_param(key, name, &n);
  Bytes out(static_cast<size_t>(BN_num_bytes(n)));
  BN_bn2bin(n, out.data());
  BN_free(n);
  return out;
}

// A server that signs a temporary RSA key: the client encrypts its premaster secret to that key.
TEST(ClientHandshakeTest, EncryptsToASignedTemporaryKey) {
  for (bool goodSignature : {true, false}) {
    SCOPED_TRACE(goodSignature ? "signed by the server" : "signature broken");
    ScriptedServer s;
    s.start();
    omk::Owner<EVP_PKEY, EVP_PKEY_free> temp(EVP_RSA_gen(1024));
    ByteWriter params;
    params.open(2);
    params.bytes(bignum(temp.get(), "n"));
    params.close();
    params.open(2);
    params.bytes(bignum(temp.get(), "e"));
    params.close();
    const Bytes p = params.take();
    // Kept in a variable because its random goes into the signed digest and the same hello must
    // then be sent.
    const ServerHello hello = s.hello();
    std::vector<uint8_t> digest;
    ASSERT_EQ(crypto::serverKeyExchangeDigest(s.clientRandom, hello.random, p, digest), 0);
    Bytes signature;
    ASSERT_TRUE(vltssl::rsaSign(s.sides.serverPeer.credentials.key.get(), digest, signature));
    // Flips one bit and keeps the length, so the message still parses and fails at the signature
    // check.
    if (!goodSignature) signature[10] ^= 1;
    Bytes ske = p;
    ske.insert(ske.end(), {static_cast<uint8_t>(signature.size() >> 8), static_cast<uint8_t>(signature.size())});
    ske.insert(ske.end(), signature.begin(), signature.end());
    s.send({{2, writeServerHello(hello)}, {11, writeCertificate({pki().serverDer})}, {12, ske}, {14, {}}});
    const int rc = s.step();
    if (!goodSignature) {
      EXPECT_EQ(rc, VLT_SSL_ERR_CB_VERIFY_SIGNATURE);
      continue;
    }
    EXPECT_EQ(rc, VLT_SSL_ERR_SOCKET_READ_WAIT) << "waits for the server's Finished";
    const std::vector<WireRecord> sent = records(s.sides.link.toServer.bytes);
    ASSERT_GE(sent.size(), 2u);
    // Record 0 is the hello, so record 1 holds the ClientKeyExchange.
    const Bytes &cke = sent[1].fragment;
    ASSERT_EQ(cke[0], 16);
    ASSERT_EQ(cke.size(), 4u + 2 + 128) << "a 1024-bit ciphertext with its length";
    Bytes premaster;
    // Skips 4 bytes of header and 2 of length. Decrypting with the temporary key proves that the
    // client did not encrypt to the key in the certificate.
    ASSERT_TRUE(vltssl::rsaDecrypt(temp.get(), Bytes(cke.begin() + 6, cke.end()), premaster));
    ASSERT_EQ(premaster.size(), 48u);
    // The premaster secret opens with the version the client offered, 3.1; the other 46 bytes are
    // not checked.
    EXPECT_EQ(premaster[0], 3);
    EXPECT_EQ(premaster[1], 1);
  }
}

}  // namespace
}  // namespace omk::ssl::test
