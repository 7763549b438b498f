// Our client against our server: every version and suite, client certificates, suite preference,
// session resumption on copied contexts, with would-blocks and partial I/O everywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "link.h"

namespace omk::ssl::test {
namespace {

std::string exchange(VLT_SSL_CTX *from, VLT_SSL_CTX *to, const std::string &data) {
  if (int rc = untilDone([&] {
        return VLT_SSL_Write(from, reinterpret_cast<const unsigned char *>(data.data()), static_cast<int>(data.size()));
      });
      rc != 0) {
    return "write failed " + std::to_string(rc);
  }
  std::string got;
  while (got.size() < data.size()) {
    unsigned char buffer[4096];
    int n = 0;
    if (int rc = untilDone([&] { return VLT_SSL_Read(to, buffer, &n, sizeof buffer); }); rc != 0 || n == 0) {
      return got + " (read failed " + std::to_string(rc) + ")";
    }
    got.append(reinterpret_cast<const char *>(buffer), static_cast<size_t>(n));
  }
  return got;
}

// The suite a server chose, from its ServerHello on the wire.
uint16_t chosenSuite(const Link &link) {
  const std::vector<WireRecord> sent = records(link.toClient.bytes);
  if (sent.empty() || sent[0].fragment.size() < 4 + 35) return 0;
  const Bytes &hello = sent[0].fragment;
  const size_t at = 4 + 2 + 32 + 1 + hello[4 + 34];
  return static_cast<uint16_t>(hello[at] << 8 | hello[at + 1]);
}

struct VersionSuite {
  uint8_t minor;
  uint8_t option;
};

void PrintTo(const VersionSuite &p, std::ostream *os) { *os << "3." << int(p.minor) << " option " << int(p.option); }

class EveryVersionAndSuite : public testing::TestWithParam<VersionSuite> {};

TEST_P(EveryVersionAndSuite, FullHandshakeExchangeAndResumption) {
  const VersionSuite p = GetParam();
  Sides sides(LinkSetup{.versionMinor = p.minor, .clientSuites = {p.option}, .serverSuites = {p.option}});
  for (End *end : {&sides.link.client, &sides.link.server}) {
    end->alternateWouldBlock = true;
    end->maxChunk = 7;
  }
  const Outcome first = handshake(sides.client.get(), sides.server.get(), sides.link, 20000);
  ASSERT_EQ(first.client, 0);
  ASSERT_EQ(first.server, 0);
  for (End *end : {&sides.link.client, &sides.link.server}) end->maxChunk = 1000;
  for (const WireRecord &r : records(sides.link.toServer.bytes)) {
    EXPECT_EQ(r.version[1], p.minor) << "records carry the negotiated version";
  }
  EXPECT_EQ(exchange(sides.client.get(), sides.server.get(), "request from the client"), "request from the client");
  const std::string large(20000, 'r');
  EXPECT_TRUE(exchange(sides.server.get(), sides.client.get(), large) == large) << "20000 bytes from the server";
  EXPECT_EQ(untilDone([&] { return VLT_SSL_Close(sides.client.get()); }), 0);

  // A copied client context offers the session; the copied server finds it in its cache.
  CtxPtr client(VLT_SSL_CopyCTX(sides.client.get()));
  CtxPtr server(VLT_SSL_CopyCTX(sides.server.get()));
  Link again;
  const int verified = sides.clientPeer.verifyCalls;
  ASSERT_TRUE(handshake(client.get(), server.get(), again).ok());
  EXPECT_EQ(sides.serverPeer.sessionHits, 1);
  EXPECT_EQ(sides.clientPeer.verifyCalls, verified) << "no certificate in a resumed handshake";
  EXPECT_EQ(exchange(server.get(), client.get(), "after resumption"), "after resumption");
}

INSTANTIATE_TEST_SUITE_P(
    Suites, EveryVersionAndSuite,
    testing::ValuesIn([] {
      std::vector<VersionSuite> all;
      for (uint8_t minor : {0, 1}) {
        for (uint8_t option : {3, 4, 5, 9, 10, 11, 109, 110}) all.push_back({minor, option});
      }
      return all;
    }()),
    [](const testing::TestParamInfo<VersionSuite> &i) {
      return std::string(i.param.minor == 0 ? "Ssl3" : "Tls1") + "Option" + std::to_string(i.param.option);
    });

class EveryVersion : public testing::TestWithParam<uint8_t> {};

TEST_P(EveryVersion, ClientCertificateIsSentVerifiedAndKeptWithTheSession) {
  Sides sides(LinkSetup{.versionMinor = GetParam(), .requestCertificate = true});
  ASSERT_TRUE(handshake(sides.client.get(), sides.server.get(), sides.link).ok());
  EXPECT_EQ(sides.serverPeer.verifyCalls, 1);
  ASSERT_EQ(sides.serverPeer.sessions.size(), 1u);
  // The cached session holds the client's certificate.
  CtxPtr client(VLT_SSL_CopyCTX(sides.client.get()));
  CtxPtr server(VLT_SSL_CopyCTX(sides.server.get()));
  Link again;
  ASSERT_TRUE(handshake(client.get(), server.get(), again).ok());
  EXPECT_EQ(sides.serverPeer.sessionHits, 1);
}

TEST_P(EveryVersion, RequestedCertificateThatTheClientLacks) {
  // SSL 3.0 answers with the no_certificate warning, which fails the server (alert received);
  // TLS 1.0 with an empty Certificate message, which the server refuses as a bad length.
  const uint8_t minor = GetParam();
  Sides sides(LinkSetup{.versionMinor = minor, .requestCertificate = true, .clientHasCertificate = false});
  const Outcome o = handshake(sides.client.get(), sides.server.get(), sides.link);
  EXPECT_EQ(o.server, minor == 0 ? VLT_SSL_ERR_ALERT_RECV : VLT_SSL_ERR_BAD_LENGTH);
  // What the client sent after the server's flight: the warning (SSL 3.0) then its key exchange.
  const std::vector<WireRecord> sent = records(sides.link.toServer.bytes);
  ASSERT_GE(sent.size(), 2u);
  if (minor == 0) {
    EXPECT_EQ(sent[1].type, 21);
    EXPECT_EQ(sent[1].fragment, Bytes({1, 41}));
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[2].fragment.at(0), 16) << "then the ClientKeyExchange";
  } else {
    EXPECT_EQ(sent[1].type, 22);
    EXPECT_EQ(Bytes(sent[1].fragment.begin(), sent[1].fragment.begin() + 7), Bytes({11, 0, 0, 3, 0, 0, 0}));
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, EveryVersion, testing::Values(0, 1),
                         [](const testing::TestParamInfo<uint8_t> &i) { return i.param == 0 ? "Ssl3" : "Tls1"; });

// Flights that follow each other without waiting for the peer share one write: a full handshake
// takes two writes from each side; a resumed one two from the client and one from the server.
TEST(HandshakeTest, ConsecutiveFlightsShareOneWrite) {
  Sides sides;
  ASSERT_TRUE(handshake(sides.client.get(), sides.server.get(), sides.link).ok());
  EXPECT_EQ(sides.link.client.sends.size(), 2u) << "ClientHello; key exchange, ChangeCipherSpec and Finished";
  EXPECT_EQ(sides.link.server.sends.size(), 2u) << "hello flight; ChangeCipherSpec and Finished";
  CtxPtr client(VLT_SSL_CopyCTX(sides.client.get()));
  CtxPtr server(VLT_SSL_CopyCTX(sides.server.get()));
  Link again;
  ASSERT_TRUE(handshake(client.get(), server.get(), again).ok());
  ASSERT_EQ(sides.serverPeer.sessionHits, 1);
  EXPECT_EQ(again.client.sends.size(), 2u);
  EXPECT_EQ(again.server.sends.size(), 1u) << "ServerHello, ChangeCipherSpec and Finished";
}

TEST(HandshakeTest, ServerFollowsItsOwnPreference) {
  Sides sides(LinkSetup{.clientSuites = {11, 10}, .serverSuites = {10, 11}});
  ASSERT_TRUE(handshake(sides.client.get(), sides.server.get(), sides.link).ok());
  EXPECT_EQ(chosenSuite(sides.link), 0x000A);
  Sides none(LinkSetup{.clientSuites = {11}, .serverSuites = {10}});
  EXPECT_EQ(handshake(none.client.get(), none.server.get(), none.link).server, VLT_SSL_ERR_NO_CIPHER_SUITE_MATCH);
}

TEST(HandshakeTest, PeerChainRejections) {
  // The client's verification fails against another authority.
  Sides untrusted;
  untrusted.clientPeer.credentials.loadAnchors(pki().otherCaCert);
  EXPECT_EQ(handshake(untrusted.client.get(), untrusted.server.get(), untrusted.link).client,
            VLT_SSL_ERR_CB_VERIFY_CERTIFICATE);
  // A verdict between 39142 and 39146 is passed through as it is.
  Sides expired;
  expired.clientCallbacks.certcb_verifycertificate = [](int, const VLT_BLIST *) { return 39145; };
  const VLT_SSL_CLIENT_OPTIONS o = clientOptions({11}, 1);
  ASSERT_EQ(VLT_SSL_InitClient(expired.client.get(), &expired.clientCallbacks, &o), 0);
  EXPECT_EQ(handshake(expired.client.get(), expired.server.get(), expired.link).client,
            VLT_SSL_ERR_CERTIFICATE_EXPIRED);
}

TEST(HandshakeTest, SessionsThatCannotBeResumedLeadToFullHandshakes) {
  Sides sides;
  ASSERT_TRUE(handshake(sides.client.get(), sides.server.get(), sides.link).ok());
  const Bytes firstHello = records(sides.link.toClient.bytes).at(0).fragment;
  const Bytes sessionId(firstHello.begin() + 4 + 35, firstHello.begin() + 4 + 35 + firstHello[4 + 34]);
  ASSERT_EQ(sessionId.size(), 32u);

  // A server that keeps no sessions and hands out empty session IDs.
  Sides forgetful(LinkSetup{.serverCachesSessions = false});
  forgetful.serverCallbacks.sessioncb_createsession = [](VLT_BIN *, int) { return 0; };
  const VLT_SSL_SERVER_OPTIONS so = serverOptions({11}, false);
  ASSERT_EQ(VLT_SSL_InitServer(forgetful.server.get(), &forgetful.serverCallbacks, &so), 0);

  CtxPtr client(VLT_SSL_CopyCTX(sides.client.get()));
  ASSERT_TRUE(handshake(client.get(), forgetful.server.get(), forgetful.link).ok());
  const Bytes offered = records(forgetful.link.toServer.bytes).at(0).fragment;
  EXPECT_EQ(Bytes(offered.begin() + 4 + 35, offered.begin() + 4 + 35 + offered[4 + 34]), sessionId)
      << "the copied context offered the previous session";
  const Bytes answer = records(forgetful.link.toClient.bytes).at(0).fragment;
  EXPECT_EQ(answer[4 + 34], 0) << "empty session ID";
  EXPECT_EQ(answer[4 + 2 + 32 + 1 + 2 + 1], 11) << "a full handshake: the server's Certificate follows";

  // That connection left no session to offer.
  CtxPtr third(VLT_SSL_CopyCTX(client.get()));
  Sides plain;
  ASSERT_TRUE(handshake(third.get(), plain.server.get(), plain.link).ok());
  EXPECT_EQ(records(plain.link.toServer.bytes).at(0).fragment[4 + 34], 0);
}

// Without a session callback the server makes a 32-byte session ID of random bytes of its own:
// not taken from the server random, and new for every connection.
TEST(HandshakeTest, ServerWithoutSessionCallbackMakesRandomSessionIds) {
  std::vector<Bytes> ids;
  for (int i = 0; i < 2; ++i) {
    Sides sides;
    sides.serverCallbacks.sessioncb_createsession = nullptr;
    const VLT_SSL_SERVER_OPTIONS so = serverOptions({11}, false);
    ASSERT_EQ(VLT_SSL_InitServer(sides.server.get(), &sides.serverCallbacks, &so), 0);
    ASSERT_TRUE(handshake(sides.client.get(), sides.server.get(), sides.link).ok());
    const Bytes hello = records(sides.link.toClient.bytes).at(0).fragment;
    ASSERT_EQ(hello[4 + 34], 32);
    const Bytes random(hello.begin() + 4 + 2, hello.begin() + 4 + 2 + 32);
    const Bytes id(hello.begin() + 4 + 35, hello.begin() + 4 + 35 + 32);
    EXPECT_NE(id, Bytes(32, 0));
    // The random's last 24 bytes are drawn; no 8 of them may reappear in the ID.
    for (size_t at = 8; at + 8 <= random.size(); ++at) {
      EXPECT_EQ(std::search(id.begin(), id.end(), random.begin() + at, random.begin() + at + 8), id.end())
          << "random bytes from " << at << " reused in the session ID";
    }
    ids.push_back(id);
  }
  EXPECT_NE(ids[0], ids[1]);
}

TEST(HandshakeTest, LargeServerCertificateTravelsInSeveralRecords) {
  static const omk::test::TlsPki big({.serverExtensionBytes = 17000});
  Sides sides;
  sides.serverPeer.credentials.loadOwn(big.serverCert, big.serverKey);
  sides.clientPeer.credentials.loadAnchors(big.caCert);
  const VLT_SSL_SERVER_OPTIONS so = serverOptions({11}, false);
  ASSERT_EQ(VLT_SSL_InitServer(sides.server.get(), &sides.serverCallbacks, &so), 0);
  ASSERT_TRUE(handshake(sides.client.get(), sides.server.get(), sides.link).ok());
  const std::vector<WireRecord> flight = records(sides.link.toClient.bytes);
  ASSERT_GE(flight.size(), 3u);
  for (const WireRecord &r : flight) EXPECT_LE(r.fragment.size(), 16384u);
  EXPECT_EQ(flight[0].fragment[0], 2) << "ServerHello alone: the certificate does not fit beside it";
  EXPECT_EQ(flight[1].fragment[0], 11);
}

}  // namespace
}  // namespace omk::ssl::test
