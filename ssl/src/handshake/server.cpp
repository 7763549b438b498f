// The server handshake: ClientHello (v3 or SSL 2.0 format); ServerHello, Certificate,
// [CertificateRequest], ServerHelloDone; the client's key-exchange messages; ChangeCipherSpec and
// Finished both ways (the server's first when a session is resumed). Failures met while reading a
// client message with an alert code are answered with a fatal alert.
#include <algorithm>

#include "bin_list.h"
#include "crypto/codes.h"
#include "errors.h"
#include "handshake/common.h"
#include "suites.h"

namespace omk::ssl {
namespace {

// A server answers a client that offers a later version (3.2 and up, or any major above 3) with
// the highest it speaks, TLS 1.0.
int negotiateVersion(VLT_SSL_CTX &ctx, ProtocolVersion offered) {
  if (offered.major < crypto::kMajorVersion) return codes::kBadProtocolVersion;
  const uint8_t minor = offered.major > crypto::kMajorVersion ? 1 : std::min<uint8_t>(offered.minor, 1);
  ctx.version = {crypto::kMajorVersion, minor};
  ctx.records.version = ctx.version;
  return codes::kOk;
}

// Asks the session callbacks for an offered session. True when it can be resumed.
bool restoreSession(VLT_SSL_CTX &ctx, const ClientHello &hello) {
  const VLT_SSL_CALLBACKS &cb = ctx.callbacks;
  if (hello.sessionId.empty() || cb.sessioncb_createsession == nullptr || cb.sessioncb_readsession == nullptr) {
    return false;
  }
  unsigned char version[2] = {}, suite[2] = {}, compression = 0, attribute = 0;
  int peerKind = 0;
  BinOwner peerCertificate, master;
  const VLT_BIN id = viewBin(hello.sessionId);
  if (cb.sessioncb_readsession(version, suite, &compression, &peerKind, &peerCertificate.bin, &master.bin, &attribute,
                               &id) != 0) {
    return false;
  }
  const uint16_t code = static_cast<uint16_t>(suite[0] << 8 | suite[1]);
  // Resume only what this connection could have negotiated itself.
  if (!(ProtocolVersion{version[0], version[1]} == ctx.version) || !suiteListHas(hello.suites, code) ||
      !suiteListHas(ctx.suites, code) || master.bytes().size() != crypto::kMasterSecretLength ||
      std::find(hello.compressions.begin(), hello.compressions.end(), compression) == hello.compressions.end()) {
    return false;
  }
  Session &session = ctx.session;
  session.id = hello.sessionId;
  session.suite = code;
  session.compression = compression;
  session.master = crypto::makeSecret(master.bytes());
  session.attribute = attribute;
  session.resumption = Resumption::Resumed;
  ctx.hs.peerKind = static_cast<uint8_t>(peerKind);
  ctx.hs.peerChain.clear();
  if (!peerCertificate.bytes().empty()) ctx.hs.peerChain.emplace_back(peerCertificate.bytes().begin(), peerCertificate.bytes().end());
  return true;
}

int chooseSuiteAndCompression(VLT_SSL_CTX &ctx, const ClientHello &hello) {
  Session &session = ctx.session;
  bool found = false;
  for (size_t i = 0; i + 1 < ctx.suites.size() && !found; i += 2) {
    const uint16_t code = static_cast<uint16_t>(ctx.suites[i] << 8 | ctx.suites[i + 1]);
    if (suiteListHas(hello.suites, code)) {
      session.suite = code;
      found = true;
    }
  }
  if (!found) return codes::kNoCipherSuiteMatch;
  const Bytes own = ctx.compressions.empty() ? Bytes{0} : ctx.compressions;
  const auto method = std::find_first_of(own.begin(), own.end(), hello.compressions.begin(), hello.compressions.end());
  if (method == own.end()) return codes::kNoCompressionMethodMatch;
  session.compression = *method;
  session.resumption = Resumption::Full;
  session.master.clear();
  session.attribute = 0;
  return codes::kOk;
}

int readClientHello(VLT_SSL_CTX &ctx) {
  HandshakeEvent event;
  // An SSL 2.0-format hello can only open the handshake.
  if (int rc = ctx.records.readHandshake(event, ctx.hs.flags == 0); rc != codes::kOk) return rc;
  if (event.changeCipherSpec || event.message.type != kClientHelloType) return codes::kUnexpectedMessage;
  ClientHello hello;
  const int parsed =
      event.message.v2 ? parseV2ClientHello(event.message.body(), hello) : parseClientHello(event.message.body(), hello);
  if (parsed != codes::kOk) return parsed;
  if (int rc = negotiateVersion(ctx, hello.version); rc != codes::kOk) return rc;
  ctx.hs.helloVersion = hello.version;
  ctx.hs.clientRandom = hello.random;
  ctx.hs.renegotiationSignal = hello.renegotiationSignal;
  if (event.message.v2 || !restoreSession(ctx, hello)) {
    if (int rc = chooseSuiteAndCompression(ctx, hello); rc != codes::kOk) return rc;
  }
  noteIncoming(ctx, event.message);
  ctx.hs.step = HandshakeStep::ServerSendHelloFlight;
  return codes::kOk;
}

// True when the library makes the session ID of a full handshake from the crypto library's random
// source, which is then also where the server random comes from.
bool drawsSessionId(const VLT_SSL_CTX &ctx) {
  return ctx.callbacks.sessioncb_createsession == nullptr && ctx.callbacks.tempkeycb_getrandom == nullptr;
}

// drawn: the 32 random bytes already taken for the ID when drawsSessionId holds.
int newSessionId(VLT_SSL_CTX &ctx, std::span<const uint8_t> drawn) {
  Session &session = ctx.session;
  constexpr int kIdLength = static_cast<int>(kMaxSessionId);
  if (ctx.callbacks.sessioncb_createsession != nullptr) {
    BinOwner id;
    if (ctx.callbacks.sessioncb_createsession(&id.bin, kIdLength) != 0 || id.bytes().size() > kMaxSessionId) {
      return codes::kCreateSessionFailed;
    }
    session.id.assign(id.bytes().begin(), id.bytes().end());
    return codes::kOk;
  }
  if (drawn.size() == kMaxSessionId) {
    session.id.assign(drawn.begin(), drawn.end());
    return codes::kOk;
  }
  session.id.assign(kMaxSessionId, 0);
  return QC_GetRandom(session.id.data(), kMaxSessionId) == 0 ? codes::kOk : codes::kCryptoLibFailed;
}

int sendHelloFlight(VLT_SSL_CTX &ctx) {
  const bool resumed = ctx.session.resumption == Resumption::Resumed;
  ServerHello hello;
  hello.version = ctx.version;
  // A full handshake draws the stand-in premaster secret, and the session ID when the library makes
  // it, with the server random: one draw of the random source, each part from its own bytes.
  const size_t idLength = !resumed && drawsSessionId(ctx) ? kMaxSessionId : 0;
  crypto::Secret drawn(resumed ? 0 : crypto::kPremasterSecretLength + idLength);
  if (int rc = helloRandom(ctx, hello.random, drawn); rc != codes::kOk) return rc;
  ctx.hs.serverRandom = hello.random;
  if (!resumed) {
    const std::span<const uint8_t> extra(drawn);
    ctx.hs.fallbackPremaster = crypto::makeSecret(extra.first(crypto::kPremasterSecretLength));
    if (int rc = newSessionId(ctx, extra.subspan(crypto::kPremasterSecretLength)); rc != codes::kOk) return rc;
  }
  hello.sessionId = ctx.session.id;
  hello.suite = ctx.session.suite;
  hello.compression = ctx.session.compression;
  hello.renegotiationInfo = ctx.hs.renegotiationSignal;
  std::vector<Bytes> flight;
  addOutgoing(ctx, kServerHelloType, writeServerHello(hello), flight);
  if (!resumed) {
    if (ctx.ownChain.empty()) return codes::kNoSelfCertificate;
    addOutgoing(ctx, kCertificateType, writeCertificate(ctx.ownChain), flight);
    if (ctx.requestClientCertificate) {
      addOutgoing(ctx, kCertificateRequestType, writeCertificateRequest(ctx.certificateTypes, ctx.caNames), flight);
    }
    addOutgoing(ctx, kServerHelloDoneType, {}, flight);
  }
  if (int rc = ctx.records.sendFlight(flight); rc != codes::kOk) return rc;
  if (resumed) {
    ctx.hs.step = HandshakeStep::ServerReadFinished;
    return sendChangeCipherSpecAndFinished(ctx, true);
  }
  ctx.hs.step = HandshakeStep::ServerReadClientFlight;
  return codes::kOk;
}

// The premaster secret from a ClientKeyExchange. Whatever goes wrong with the decryption (no
// plaintext, a wrong length, a wrong version) the handshake goes on with a random premaster secret
// and fails at the client's Finished, so a client cannot tell one failure from another.
int takeClientKeyExchange(VLT_SSL_CTX &ctx, std::span<const uint8_t> body) {
  std::span<const uint8_t> encrypted;
  if (int rc = parseClientKeyExchange(cryptoVersion(ctx), body, encrypted); rc != codes::kOk) return rc;
  if (ctx.callbacks.certcb_decryptmessage == nullptr) return codes::kNoCallback;
  const crypto::Secret &fallback = ctx.hs.fallbackPremaster;
  if (fallback.size() != crypto::kPremasterSecretLength) return codes::kInternal;
  BinOwner plain;
  const VLT_BIN in = viewBin(encrypted);
  const int decrypted = ctx.callbacks.certcb_decryptmessage(&plain.bin, 1, &in);
  const std::span<const uint8_t> p = plain.bytes();
  // Every choice below is made with masks, not branches, whatever the decryption gave.
  crypto::Secret candidate(crypto::kPremasterSecretLength);
  std::copy_n(p.begin(), std::min(p.size(), candidate.size()), candidate.begin());
  const unsigned versionDiff = static_cast<unsigned>((candidate[0] ^ ctx.hs.helloVersion.major) |
                                                     (candidate[1] ^ ctx.hs.helloVersion.minor));
  const unsigned good = static_cast<unsigned>(decrypted == 0) & static_cast<unsigned>(p.size() == candidate.size()) &
                        static_cast<unsigned>(versionDiff == 0);
  const uint8_t mask = static_cast<uint8_t>(0u - good);
  ctx.hs.premaster.assign(crypto::kPremasterSecretLength, 0);
  for (size_t i = 0; i < ctx.hs.premaster.size(); ++i) {
    ctx.hs.premaster[i] = static_cast<uint8_t>((candidate[i] & mask) | (fallback[i] & static_cast<uint8_t>(~mask)));
  }
  return crypto::computeMasterSecret(cryptoVersion(ctx), ctx.hs.premaster, ctx.hs.clientRandom, ctx.hs.serverRandom,
                                     ctx.session.master);
}

int takeCertificateVerify(VLT_SSL_CTX &ctx, std::span<const uint8_t> body) {
  std::span<const uint8_t> signature;
  if (int rc = parseCertificateVerify(body, signature); rc != codes::kOk) return rc;
  if ((ctx.hs.flags & kFlagClientCertificate) == 0 || ctx.hs.peerChain.empty()) return codes::kNoPeerCertificate;
  std::vector<uint8_t> digest;
  if (int rc = crypto::certificateVerifyDigest(cryptoVersion(ctx), ctx.ownSigningType, ctx.hs.hashes,
                                               ctx.session.master, digest);
      rc != codes::kOk) {
    return rc;
  }
  if (ctx.callbacks.certcb_verifysignature == nullptr) return codes::kNoCallback;
  const VLT_BIN signatureBin = viewBin(signature);
  const VLT_BIN digestBin = viewBin(digest);
  const VLT_BIN certificate = viewBin(ctx.hs.peerChain.front());
  if (ctx.callbacks.certcb_verifysignature(&signatureBin, 1, &digestBin, ctx.hs.peerKind, &certificate) != 0) {
    return codes::kVerifySignatureFailed;
  }
  return codes::kOk;
}

int readClientFlight(VLT_SSL_CTX &ctx) {
  HandshakeEvent event;
  if (int rc = ctx.records.readHandshake(event, false); rc != codes::kOk) return rc;
  // A ChangeCipherSpec before the key exchange would switch to keys not yet agreed.
  if (event.changeCipherSpec) return codes::kUnexpectedMessage;
  const HandshakeMessage &m = event.message;
  const uint16_t flag = handshakeFlag(m.type, false);
  const bool known = m.type == kCertificateType || m.type == kClientKeyExchangeType || m.type == kCertificateVerifyType;
  // An unknown type, a repeated message, or a Certificate after the key exchange.
  if (!known || (ctx.hs.flags & flag) != 0 ||
      (m.type == kCertificateType && (ctx.hs.flags & kFlagClientKeyExchange) != 0)) {
    ctx.hs.noAlert = true;
    return codes::kUnexpectedMessage;
  }
  int rc;
  switch (m.type) {
    case kCertificateType: rc = takePeerCertificate(ctx, m.body()); break;
    case kClientKeyExchangeType: rc = takeClientKeyExchange(ctx, m.body()); break;
    default: rc = takeCertificateVerify(ctx, m.body()); break;
  }
  if (rc != codes::kOk) return rc;
  noteIncoming(ctx, m);
  const uint16_t flags = ctx.hs.flags;
  const bool certificate = (flags & kFlagClientCertificate) != 0;
  if (ctx.requestClientCertificate && !certificate) return codes::kNoPeerCertificate;
  if (certificate && (flags & kFlagCertificateVerify) == 0) return codes::kOk;
  if ((flags & kFlagClientKeyExchange) != 0) ctx.hs.step = HandshakeStep::ServerReadFinished;
  return codes::kOk;
}

int readClientFinished(VLT_SSL_CTX &ctx) {
  HandshakeEvent event;
  if (int rc = ctx.records.readHandshake(event, false); rc != codes::kOk) {
    // The first record under the new keys fails its check when the keys differ, which is what a
    // wrong premaster secret leads to: it is reported as the failed Finished it is, so that a
    // client cannot tell a premaster secret that did not decrypt from any other failed handshake.
    const bool keysFailed = rc == codes::kBadRecordMac || rc == codes::kRecordDecryptFailed;
    return keysFailed && ctx.records.readProtection.active() ? codes::kHandshakeFailure : rc;
  }
  const bool resumed = ctx.session.resumption == Resumption::Resumed;
  bool done = false;
  if (int rc = takeChangeCipherSpecOrFinished(ctx, event, !resumed, done); rc != codes::kOk) return rc;
  if (done) ctx.hs.step = resumed ? HandshakeStep::Finish : HandshakeStep::ServerSendFinished;
  return codes::kOk;
}

void writeSession(VLT_SSL_CTX &ctx) {
  if (ctx.callbacks.sessioncb_writesession == nullptr) return;
  const Session &session = ctx.session;
  const unsigned char version[2] = {ctx.version.major, ctx.version.minor};
  const unsigned char suite[2] = {static_cast<unsigned char>(session.suite >> 8),
                                  static_cast<unsigned char>(session.suite)};
  const VLT_BIN id = viewBin(session.id);
  const VLT_BIN master = viewBin(session.master);
  const VLT_BIN peer = ctx.hs.peerChain.empty() ? VLT_BIN{} : viewBin(ctx.hs.peerChain.front());
  ctx.callbacks.sessioncb_writesession(version, &id, suite, session.compression, ctx.hs.peerKind,
                                       ctx.hs.peerChain.empty() ? nullptr : &peer, &master, session.attribute);
}

int step(VLT_SSL_CTX &ctx) {
  switch (ctx.hs.step) {
    case HandshakeStep::ServerReadHello:
      return readClientHello(ctx);
    case HandshakeStep::ServerSendHelloFlight:
      return sendHelloFlight(ctx);
    case HandshakeStep::ServerReadClientFlight:
      return readClientFlight(ctx);
    case HandshakeStep::ServerReadFinished:
      return readClientFinished(ctx);
    case HandshakeStep::ServerSendFinished:
      ctx.hs.step = HandshakeStep::Finish;
      return sendChangeCipherSpecAndFinished(ctx, false);
    default:
      return codes::kUnknownState;
  }
}

// A client message that fails with an alert code is answered with that fatal alert, best effort:
// the failure is returned whether or not the alert gets out.
void answerFailure(VLT_SSL_CTX &ctx, HandshakeStep at, int code) {
  if (!readsFromPeer(at) || !isAlertCode(code) || ctx.hs.noAlert) return;
  if (ctx.records.sendAlert(kAlertFatal, static_cast<uint8_t>(code - kAlertCodeBase)) == codes::kOk) {
    ctx.records.flush();
  }
}

}  // namespace

int runServerHandshake(VLT_SSL_CTX &ctx) {
  static constexpr HandshakeRole kServer = {step, writeSession, answerFailure};
  return driveHandshake(ctx, kServer);
}

}  // namespace omk::ssl
