/*
 * Carries both handshake roles over one VLT_SSL_CTX, whose hs member keeps the step, message
 * flags, hashes, randoms and keys between calls. driveHandshake loops over a role's step function,
 * and the steps call the helpers here. Messages are hashed by addOutgoing or noteIncoming in the
 * order they are sent and taken, which the Finished check depends on. Keys have to be derived
 * before either direction is armed, and verify data computed before its own Finished is hashed.
 */
#include "handshake/common.h"

#include <algorithm>
#include <ctime>

#include "bin_list.h"
#include "crypto/codes.h"
#include "messages/messages.h"

namespace omk::ssl {

// Certificate and Finished can come from either side, so the sender picks their bit. An unlisted
// type gives 0, which leaves the flags word unchanged when XORed in.
uint16_t handshakeFlag(uint8_t type, bool fromServer) {
  switch (type) {
    case kClientHelloType: return kFlagClientHello;
    case kServerHelloType: return kFlagServerHello;
    case kCertificateType: return fromServer ? kFlagServerCertificate : kFlagClientCertificate;
    case kCertificateRequestType: return kFlagCertificateRequest;
    case kServerKeyExchangeType: return kFlagServerKeyExchange;
    case kServerHelloDoneType: return kFlagServerHelloDone;
    case kClientKeyExchangeType: return kFlagClientKeyExchange;
    case kCertificateVerifyType: return kFlagCertificateVerify;
    case kFinishedType: return fromServer ? kFlagServerFinished : kFlagClientFinished;
    default: return 0;
  }
}

// driveHandshake flushes before these steps and answerFailure sends alerts only for them. A
// reading step left out of the list could wait for an answer to output that is still queued.
bool readsFromPeer(HandshakeStep step) {
  switch (step) {
    case HandshakeStep::ClientReadServerFlight:
    case HandshakeStep::ClientReadFinished:
    case HandshakeStep::ServerReadHello:
    case HandshakeStep::ServerReadClientFlight:
    case HandshakeStep::ServerReadFinished:
      return true;
    default:
      return false;
  }
}

int randomBytes(const VLT_SSL_CTX &ctx, std::span<uint8_t> out) {
  if (ctx.callbacks.tempkeycb_getrandom != nullptr) {
    // A failing callback ends the draw; the crypto library is used only when no callback is set.
    if (ctx.callbacks.tempkeycb_getrandom(out.data(), static_cast<int>(out.size())) != 0) {
      return codes::kGetRandomFailed;
    }
    return codes::kOk;
  }
  return QC_GetRandom(out.data(), static_cast<uint32_t>(out.size())) == 0 ? codes::kOk : codes::kCryptoLibFailed;
}

int helloRandom(const VLT_SSL_CTX &ctx, Random &out, std::span<uint8_t> extra) {
  // One draw is split into separate parts: 32 bytes for out and 80 for extra make 112. The time
  // then overwrites out[0] to out[7], leaving extra fully random.
  crypto::Secret drawn(out.size() + extra.size());
  if (int rc = randomBytes(ctx, drawn); rc != codes::kOk) return rc;
  std::copy_n(drawn.begin(), out.size(), out.begin());
  std::copy(drawn.begin() + static_cast<ptrdiff_t>(out.size()), drawn.end(), extra.begin());
  const auto now = static_cast<uint64_t>(std::time(nullptr));
  for (size_t i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(now >> (8 * i));
  return codes::kOk;
}

crypto::Version cryptoVersion(const VLT_SSL_CTX &ctx) {
  // negotiateVersion holds the server's minor to 0 or 1, so a client offering 3.3 arrives here as
  // 3.1 and gives Tls10.
  return ctx.version.minor == 0 ? crypto::Version::Ssl30 : crypto::Version::Tls10;
}

void addOutgoing(VLT_SSL_CTX &ctx, uint8_t type, std::span<const uint8_t> body, std::vector<Bytes> &flight) {
  Bytes framed = frameMessage(type, body);
  ctx.hs.hashes.update(framed);
  ctx.hs.flags ^= handshakeFlag(type, ctx.role == Role::Server);
  flight.push_back(std::move(framed));
}

void noteIncoming(VLT_SSL_CTX &ctx, const HandshakeMessage &message) {
  ctx.hs.hashes.update(message.raw);
  // The sender is the opposite role, so a client passes true for fromServer. XOR would clear the
  // bit on a repeated message, which is why readClientFlight tests it before calling this.
  ctx.hs.flags ^= handshakeFlag(message.type, ctx.role == Role::Client);
}

uint8_t certificateKind(const std::vector<Bytes> &chain) {
  // front() needs an element, so the empty cases are settled before the first byte is read.
  if (chain.empty() || chain.front().empty()) return VLT_SSL_CERT_KIND_OTHER;
  switch (chain.front().front()) {
    case 0x30: return VLT_SSL_CERT_KIND_X509;
    case 0x01: return VLT_SSL_CERT_KIND_TAG01;
    default: return VLT_SSL_CERT_KIND_OTHER;
  }
}

int takePeerCertificate(VLT_SSL_CTX &ctx, std::span<const uint8_t> body) {
  if (int rc = parseCertificate(body, ctx.hs.peerChain); rc != codes::kOk) return rc;
  ctx.hs.peerKind = certificateKind(ctx.hs.peerChain);
  if (ctx.callbacks.certcb_verifycertificate == nullptr) return codes::kNoCallback;
  bool ok = true;
  ListOwner chain;
  chain.list = makeList(ctx.hs.peerChain, ok);
  if (!ok) return codes::kMallocFailed;
  const int rc = ctx.callbacks.certcb_verifycertificate(ctx.hs.peerKind, chain.list);
  if (rc == 0) return codes::kOk;
  // Callback codes inside this range, both ends included, are returned unchanged; an answer of 5
  // becomes kVerifyCertificateFailed.
  if (rc >= codes::kBadCertificate && rc <= codes::kCertificateUnknown) return rc;
  return codes::kVerifyCertificateFailed;
}

int deriveKeys(VLT_SSL_CTX &ctx) {
  const crypto::SuiteParams *suite = crypto::findSuite(ctx.session.suite);
  if (suite == nullptr) return codes::kUnknownCipherSuites;
  if (int rc = crypto::deriveKeyMaterial(cryptoVersion(ctx), *suite, ctx.session.master, ctx.hs.clientRandom,
                                         ctx.hs.serverRandom, ctx.hs.keys);
      rc != codes::kOk) {
    return rc;
  }
  // Set only after success, since arm refuses to initialise protection without it.
  ctx.hs.keysDerived = true;
  return codes::kOk;
}

namespace {

int arm(VLT_SSL_CTX &ctx, crypto::RecordProtection &protection, crypto::Sender sender) {
  const crypto::SuiteParams *suite = crypto::findSuite(ctx.session.suite);
  if (suite == nullptr) return codes::kUnknownCipherSuites;
  if (!ctx.hs.keysDerived) return codes::kInternal;
  return protection.init(cryptoVersion(ctx), *suite, ctx.hs.keys, sender);
}

crypto::Sender peerSender(const VLT_SSL_CTX &ctx) {
  return ctx.role == Role::Client ? crypto::Sender::Server : crypto::Sender::Client;
}
crypto::Sender ownSender(const VLT_SSL_CTX &ctx) {
  return ctx.role == Role::Client ? crypto::Sender::Client : crypto::Sender::Server;
}

}  // namespace

int armReadProtection(VLT_SSL_CTX &ctx) { return arm(ctx, ctx.records.readProtection, peerSender(ctx)); }
int armWriteProtection(VLT_SSL_CTX &ctx) { return arm(ctx, ctx.records.writeProtection, ownSender(ctx)); }

int finishedData(VLT_SSL_CTX &ctx, crypto::Sender sender, std::vector<uint8_t> &out) {
  return crypto::finishedVerifyData(cryptoVersion(ctx), sender, ctx.hs.hashes, ctx.session.master, out);
}

int sendChangeCipherSpecAndFinished(VLT_SSL_CTX &ctx, bool deriveFirst) {
  // Has to precede armWriteProtection, because ChangeCipherSpec marks the switch and Finished is
  // the first message under the new keys.
  if (int rc = ctx.records.sendChangeCipherSpec(); rc != codes::kOk) return rc;
  // A resuming server sends first and derives here; in a full handshake the keys already exist
  // from the client's ChangeCipherSpec.
  if (deriveFirst) {
    if (int rc = deriveKeys(ctx); rc != codes::kOk) return rc;
  }
  if (int rc = armWriteProtection(ctx); rc != codes::kOk) return rc;
  std::vector<uint8_t> verify;
  if (int rc = finishedData(ctx, ownSender(ctx), verify); rc != codes::kOk) return rc;
  std::vector<Bytes> flight;
  addOutgoing(ctx, kFinishedType, verify, flight);
  return ctx.records.sendFlight(flight);
}

int takeChangeCipherSpecOrFinished(VLT_SSL_CTX &ctx, const HandshakeEvent &event, bool deriveOnChange, bool &done) {
  done = false;
  if (event.changeCipherSpec) {
    if (ctx.records.readProtection.active()) return codes::kUnexpectedMessage;
    if (deriveOnChange) {
      if (int rc = deriveKeys(ctx); rc != codes::kOk) return rc;
    }
    // done stays false, so the caller keeps its step and reads the Finished in a later event.
    return armReadProtection(ctx);
  }
  // A Finished is only taken under the keys the ChangeCipherSpec switched on.
  if (event.message.type != kFinishedType || !ctx.records.readProtection.active()) {
    return codes::kUnexpectedMessage;
  }
  std::vector<uint8_t> expected;
  if (int rc = finishedData(ctx, peerSender(ctx), expected); rc != codes::kOk) return rc;
  if (int rc = checkFinished(event.message.body(), expected); rc != codes::kOk) return rc;
  // Hashed only after the check, as expected must not cover this message. In a full handshake the
  // server's own Finished then covers it.
  noteIncoming(ctx, event.message);
  done = true;
  return codes::kOk;
}

int driveHandshake(VLT_SSL_CTX &ctx, const HandshakeRole &role) {
  for (;;) {
    // Flights that follow each other go out in one write; the peer's answer is awaited only once
    // everything it answers has gone out.
    const bool waits = ctx.hs.step == HandshakeStep::Finish || readsFromPeer(ctx.hs.step);
    if (waits && ctx.records.pendingOutput()) {
      if (int rc = ctx.records.flush(); rc != codes::kOk) return rc;
    }
    if (ctx.hs.step == HandshakeStep::Finish) {
      // Runs before the reset because writeSession still reads the peer chain and kind from
      // ctx.hs.
      if (role.finish != nullptr) role.finish(ctx);
      ctx.hs = Handshake{};
      ctx.traffic = Traffic{};
      ctx.traffic.connected = true;
      return codes::kOk;
    }
    // Saved because a step may move on before it fails: ServerSendFinished sets Finish and then
    // sends.
    const HandshakeStep at = ctx.hs.step;
    if (int rc = role.step(ctx); rc != codes::kOk) {
      if (role.failed != nullptr) role.failed(ctx, at, rc);
      return rc;
    }
  }
}

}  // namespace omk::ssl
