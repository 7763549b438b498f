// The server against a client driven by the test: SSL 2.0-format hellos, later versions, the
// secure-renegotiation signal, broken premaster secrets, missing or misplaced messages.
#include <gtest/gtest.h>

#include <functional>

#include "link.h"
#include "scripted_client.h"

namespace omk::ssl::test {
namespace {

struct ServerFixture {
  explicit ServerFixture(const LinkSetup &setup = LinkSetup{}) : sides(setup), client(sides.link, 0x002F) {}
  int accept() { return VLT_SSL_Accept(sides.server.get(), sides.link.serverHandle()); }
  // The alert the server sent last, if its last record is one.
  Bytes lastAlert() const {
    const std::vector<WireRecord> sent = records(sides.link.toClient.bytes);
    if (sent.empty() || sent.back().type != 21) return {};
    return sent.back().fragment;
  }
  // Completes a handshake the scripted client opened; true when both ends accept each other's
  // Finished.
  bool complete() {
    if (accept() != VLT_SSL_ERR_SOCKET_READ_WAIT || !client.readServerFlight()) return false;
    client.sendKeyExchange(client.premaster());
    client.sendChangeCipherSpecAndFinished();
    return accept() == 0 && client.readServerFinished();
  }
  Sides sides;
  ScriptedClient client;
};

// 3-byte specs: SSL 2.0 kinds (first byte not 0) and the suites 0x002F and 0x000A.
const Bytes kV2Specs = {0x01, 0x00, 0x80, 0x07, 0x00, 0xC0, 0x00, 0x00, 0x0A, 0x00, 0x00,
                        0x2F, 0x02, 0x00, 0x80, 0x06, 0x00, 0x40, 0x04, 0x00, 0x80};

TEST(ServerHandshakeTest, Ssl2HelloWithSixteenByteChallenge) {
  for (uint8_t minor : {0, 1}) {
    SCOPED_TRACE(minor == 0 ? "SSL 3.0" : "TLS 1.0");
    ServerFixture f;
    Bytes challenge(16);
    for (size_t i = 0; i < challenge.size(); ++i) challenge[i] = static_cast<uint8_t>(0xC0 + i);
    f.client.sendV2Hello({3, minor}, kV2Specs, challenge);
    // The client random is 16 zero bytes and the challenge; the handshake only completes when the
    // server used exactly that and hashed the hello's message bytes.
    ASSERT_TRUE(f.complete());
    EXPECT_EQ(f.client.serverHello.version.minor, minor);
    EXPECT_EQ(f.client.serverHello.suite, 0x002F);
  }
}

TEST(ServerHandshakeTest, Ssl2HelloChecks) {
  struct Case {
    const char *name;
    uint8_t major, minor;
    Bytes specs;
    size_t challenge;
    int code;
  } cases[] = {
      {"only SSL 2.0 kinds", 3, 1, {1, 0, 0x80, 7, 0, 0xC0, 2, 0, 0x80, 6, 0, 0x40, 4, 0, 0x80, 3, 0, 0x80, 5, 0, 0x80},
       16, VLT_SSL_ERR_NO_CIPHER_SUITE_MATCH},
      {"specs not a multiple of 3", 3, 1, Bytes(kV2Specs.begin(), kV2Specs.end() - 1), 16, VLT_SSL_ERR_BAD_LENGTH},
      {"challenge of 15 bytes", 3, 1, kV2Specs, 15, VLT_SSL_ERR_BAD_LENGTH},
      {"TLS 1.2 is answered with TLS 1.0", 3, 3, kV2Specs, 16, VLT_SSL_ERR_SOCKET_READ_WAIT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ServerFixture f;
    f.client.sendV2Hello({c.major, c.minor}, c.specs, Bytes(c.challenge, 0x11));
    EXPECT_EQ(f.accept(), c.code);
  }
}

TEST(ServerHandshakeTest, LaterVersionsAreAnsweredWithTls10) {
  struct Case {
    uint8_t major, minor;
    int code;
    uint8_t answered;
  } cases[] = {
      {3, 0, 0, 0}, {3, 1, 0, 1}, {3, 2, 0, 1}, {3, 3, 0, 1},
      {4, 1, 0, 1}, {254, 254, 0, 1}, {2, 0, VLT_SSL_ERR_BAD_PROTOCOL_VERSION, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "hello " << int(c.major) << "." << int(c.minor));
    ServerFixture f;
    f.client.sendHello({c.major, c.minor});
    if (c.code != 0) {
      EXPECT_EQ(f.accept(), c.code);
      continue;
    }
    ASSERT_TRUE(f.complete());
    EXPECT_EQ(f.client.serverHello.version, (ProtocolVersion{3, c.answered}));
  }
}

TEST(ServerHandshakeTest, SecureRenegotiationSignalIsAnsweredWithAnEmptyExtension) {
  for (bool scsv : {false, true}) {
    SCOPED_TRACE(scsv ? "with 0x00FF" : "without");
    ServerFixture f;
    f.client.sendHello({3, 1}, scsv);
    ASSERT_EQ(f.accept(), VLT_SSL_ERR_SOCKET_READ_WAIT);
    const Bytes flight = records(f.sides.link.toClient.bytes).at(0).fragment;
    ASSERT_EQ(flight[0], 2);
    const size_t helloEnd = 4 + (flight[2] << 8 | flight[3]);
    const size_t bodyEnd = 4 + 2 + 32 + 1 + 32 + 2 + 1;
    const Bytes extension = {0x00, 0x05, 0xFF, 0x01, 0x00, 0x01, 0x00};
    EXPECT_EQ(Bytes(flight.begin() + bodyEnd, flight.begin() + static_cast<ptrdiff_t>(helloEnd)),
              scsv ? extension : Bytes{});
    EXPECT_TRUE(f.complete()) << "the extension is part of the hashed ServerHello";
  }
}

// Whatever is wrong with the premaster secret, the server goes on and fails at the client's
// Finished with handshake_failure, as it does for any wrong Finished: a client learns nothing
// about the decryption.
TEST(ServerHandshakeTest, BadPremasterSecretsFailOnlyAtFinished) {
  struct Case {
    const char *name;
    std::function<Bytes(ScriptedClient &)> encrypted;
    int code;
  } cases[] = {
      {"correct", [](ScriptedClient &) { return Bytes{}; }, 0},
      {"not decryptable", [](ScriptedClient &) { return Bytes(256, 0x42); }, VLT_SSL_ERR_HANDSHAKE_FAILURE},
      {"47 bytes",
       [](ScriptedClient &c) {
         Bytes out, p = c.premaster();
         p.pop_back();
         vltssl::rsaEncrypt(c.serverChain.at(0), p, out);
         return out;
       },
       VLT_SSL_ERR_HANDSHAKE_FAILURE},
      {"wrong version",
       [](ScriptedClient &c) {
         Bytes out, p = c.premaster();
         p[1] = 0;
         vltssl::rsaEncrypt(c.serverChain.at(0), p, out);
         return out;
       },
       VLT_SSL_ERR_HANDSHAKE_FAILURE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ServerFixture f;
    f.client.sendHello({3, 1});
    ASSERT_EQ(f.accept(), VLT_SSL_ERR_SOCKET_READ_WAIT);
    ASSERT_TRUE(f.client.readServerFlight());
    // The client derives its keys from the premaster it meant to send.
    f.client.sendKeyExchange(f.client.premaster(), c.encrypted(f.client));
    EXPECT_EQ(f.accept(), VLT_SSL_ERR_SOCKET_READ_WAIT) << "no failure before the Finished";
    f.client.sendChangeCipherSpecAndFinished();
    EXPECT_EQ(f.accept(), c.code);
    if (c.code != 0) {
      EXPECT_EQ(f.lastAlert(), Bytes({2, 40}));
    }
  }
}

TEST(ServerHandshakeTest, MessagesOutOfPlace) {
  struct Case {
    const char *name;
    LinkSetup setup;
    std::function<void(ScriptedClient &)> after;  // after the server's flight
    int code;
    Bytes alert;
  } cases[] = {
      {"requested certificate omitted", LinkSetup{.requestCertificate = true},
       [](ScriptedClient &c) { c.sendKeyExchange(c.premaster()); }, VLT_SSL_ERR_NO_PEER_CERTIFICATE, {}},
      {"ChangeCipherSpec before the key exchange", LinkSetup{}, [](ScriptedClient &c) { c.sendRecord(20, {1}); },
       VLT_SSL_ERR_UNEXPECTED_MESSAGE, {2, 10}},
      {"a second ClientHello", LinkSetup{}, [](ScriptedClient &c) { c.sendHello({3, 1}); }, VLT_SSL_ERR_UNEXPECTED_MESSAGE,
       {}},
      {"SSL 2.0 hello after the first hello", LinkSetup{},
       [](ScriptedClient &c) { c.sendV2Hello({3, 1}, kV2Specs, Bytes(16, 1)); }, VLT_SSL_ERR_UNEXPECTED_MESSAGE,
       {2, 10}},
      {"CertificateVerify without Certificate", LinkSetup{},
       [](ScriptedClient &c) { c.sendRecord(22, {15, 0, 0, 2, 0, 0}); },
       VLT_SSL_ERR_NO_PEER_CERTIFICATE, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ServerFixture f(c.setup);
    f.client.sendHello({3, 1});
    ASSERT_EQ(f.accept(), VLT_SSL_ERR_SOCKET_READ_WAIT);
    ASSERT_TRUE(f.client.readServerFlight());
    c.after(f.client);
    EXPECT_EQ(f.accept(), c.code);
    EXPECT_EQ(f.lastAlert(), c.alert);
  }
}

TEST(ServerHandshakeTest, FirstMessageMustBeAClientHello) {
  ServerFixture f;
  f.client.sendRecord(22, {16, 0, 0, 2, 0, 0});
  EXPECT_EQ(f.accept(), VLT_SSL_ERR_UNEXPECTED_MESSAGE);
  EXPECT_EQ(f.lastAlert(), Bytes({2, 10})) << "unexpected_message, fatal";
}

}  // namespace
}  // namespace omk::ssl::test
