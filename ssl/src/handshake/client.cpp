// The client handshake: ClientHello; the server's flight; [Certificate], ClientKeyExchange,
// [CertificateVerify]; ChangeCipherSpec and Finished both ways (the server's first when a session
// is resumed). Each step queues what it sends; the driver sends the queue before any read, so a
// would-block at any point resumes without repeating work.
#include <algorithm>

#include "bin_list.h"
#include "crypto/codes.h"
#include "handshake/common.h"
#include "suites.h"

namespace omk::ssl {
namespace {

// Builds the first message from the context's settings, and records in the session whether
// resumption was offered, which takeServerHello needs to judge the answer.
int sendClientHello(VLT_SSL_CTX &ctx) {
  if (ctx.suites.size() < 2) return codes::kNoCipherSuites;
  ClientHello hello;
  hello.version = ctx.version;
  if (int rc = helloRandom(ctx, hello.random); rc != codes::kOk) return rc;
  // Kept because the ServerKeyExchange digest and the master secret both take this random later.
  ctx.hs.clientRandom = hello.random;
  // A session is offered only if its id is present and within the limit and its master secret has
  // full length. Otherwise the hello carries no id and a full handshake follows.
  const bool offer = !ctx.session.id.empty() && ctx.session.id.size() <= kMaxSessionId &&
                     ctx.session.master.size() == crypto::kMasterSecretLength;
  if (offer) hello.sessionId = ctx.session.id;
  ctx.session.resumption = offer ? Resumption::Offered : Resumption::Full;
  hello.suites = ctx.suites;
  // With nothing configured, the single method 0 (no compression) is offered. takeServerHello
  // applies the same default when it checks the server's choice, so the two must stay alike.
  hello.compressions = ctx.compressions.empty() ? Bytes{0} : ctx.compressions;
  std::vector<Bytes> flight;
  addOutgoing(ctx, kClientHelloType, writeClientHello(hello), flight);
  return ctx.records.sendFlight(flight);
}

int takeServerHello(VLT_SSL_CTX &ctx, std::span<const uint8_t> body) {
  ServerHello hello;
  if (int rc = parseServerHello(body, hello); rc != codes::kOk) return rc;
  // No fallback: the server must speak exactly the configured version.
  if (!(hello.version == ctx.version)) return codes::kBadProtocolVersion;
  const Bytes offeredCompressions = ctx.compressions.empty() ? Bytes{0} : ctx.compressions;
  // The server may only pick a suite and a compression method that the client offered.
  if (!suiteListHas(ctx.suites, hello.suite) ||
      std::find(offeredCompressions.begin(), offeredCompressions.end(), hello.compression) ==
          offeredCompressions.end()) {
    return codes::kIllegalParameter;
  }
  ctx.hs.serverRandom = hello.random;
  Session &session = ctx.session;
  // Resumption needs both an offer and the same id echoed back. The id must not be empty, since an
  // empty one means the server will not resume.
  if (session.resumption == Resumption::Offered && !hello.sessionId.empty() && hello.sessionId == session.id) {
    // A resumed session keeps its suite.
    if (hello.suite != session.suite) return codes::kIllegalParameter;
    session.resumption = Resumption::Resumed;
  } else {
    // The server chose a full handshake. Its id, possibly empty, replaces the old one, and the old
    // master secret is dropped until sendKeyExchange computes a new one.
    session.resumption = Resumption::Full;
    session.id = hello.sessionId;
    session.master.clear();
    session.attribute = 0;
  }
  session.suite = hello.suite;
  session.compression = hello.compression;
  return codes::kOk;
}

int takeServerKeyExchange(VLT_SSL_CTX &ctx, std::span<const uint8_t> body) {
  ServerKeyExchange ske;
  if (int rc = parseServerKeyExchange(body, ske); rc != codes::kOk) return rc;
  // The signature is checked against the first certificate of the peer's chain, so that chain must
  // have arrived before this message.
  if ((ctx.hs.flags & kFlagServerCertificate) == 0 || ctx.hs.peerChain.empty()) return codes::kNoPeerCertificate;
  if (ske.signature.empty()) return codes::kVerifySignatureFailed;
  std::vector<uint8_t> digest;
  // The digest covers both randoms as well as the parameters, which ties the signed key to this
  // handshake and keeps one from an earlier handshake from matching.
  if (int rc = crypto::serverKeyExchangeDigest(ctx.hs.clientRandom, ctx.hs.serverRandom, ske.params, digest);
      rc != codes::kOk) {
    return rc;
  }
  if (ctx.callbacks.certcb_verifysignature == nullptr) return codes::kNoCallback;
  const VLT_BIN signature = viewBin(ske.signature);
  const VLT_BIN digestBin = viewBin(digest);
  const VLT_BIN certificate = viewBin(ctx.hs.peerChain.front());
  if (ctx.callbacks.certcb_verifysignature(&signature, 0, &digestBin, ctx.hs.peerKind, &certificate) != 0) {
    return codes::kVerifySignatureFailed;
  }
  // Stored only once the signature has verified. A non-empty tempModulus makes encryptPremaster
  // use this key in place of the certificate's.
  ctx.hs.tempModulus.assign(ske.modulus.begin(), ske.modulus.end());
  ctx.hs.tempExponent.assign(ske.exponent.begin(), ske.exponent.end());
  return codes::kOk;
}

int takeCertificateRequest(VLT_SSL_CTX &ctx, std::span<const uint8_t> body) {
  CertificateRequest request;
  if (int rc = parseCertificateRequest(body, request); rc != codes::kOk) return rc;
  ctx.hs.receivedCaNames = std::move(request.caNames);
  // Makes sendKeyExchange open its flight with an answer to the request; the CA names go to the
  // certificate callback.
  ctx.hs.certificateRequested = true;
  return codes::kOk;
}

// One message of the server's first flight. The server sends them in a fixed order, which is also
// ascending type order; a message out of that order, or twice, is unexpected.
int takeServerMessage(VLT_SSL_CTX &ctx, const HandshakeMessage &m) {
  const bool helloSeen = (ctx.hs.flags & kFlagServerHello) != 0;
  // Types must strictly rise: after Certificate (11), ServerKeyExchange (12) passes, but a second
  // Certificate fails because 11 <= 11. Optional messages may be skipped.
  if ((!helloSeen && m.type != kServerHelloType) || m.type <= ctx.hs.lastServerType) {
    return codes::kUnexpectedMessage;
  }
  int rc;
  switch (m.type) {
    case kServerHelloType: rc = takeServerHello(ctx, m.body()); break;
    case kCertificateType: rc = takePeerCertificate(ctx, m.body()); break;
    case kServerKeyExchangeType: rc = takeServerKeyExchange(ctx, m.body()); break;
    case kCertificateRequestType: rc = takeCertificateRequest(ctx, m.body()); break;
    case kServerHelloDoneType: rc = parseServerHelloDone(m.body()); break;
    default: return codes::kUnexpectedMessage;
  }
  if (rc != codes::kOk) return rc;
  // Reached only when the handler accepted the message, so a rejected one does not move the order
  // check forward.
  ctx.hs.lastServerType = m.type;
  noteIncoming(ctx, m);
  return codes::kOk;
}

// Takes one event per call. The step changes only after a resuming ServerHello or a
// ServerHelloDone; after other messages it stays, and the next call reads on.
int readServerFlight(VLT_SSL_CTX &ctx) {
  HandshakeEvent event;
  if (int rc = ctx.records.readHandshake(event, false); rc != codes::kOk) return rc;
  // A resuming server's ChangeCipherSpec is not caught here, because the step has already moved to
  // ClientReadFinished when its ServerHello was taken.
  if (event.changeCipherSpec) return codes::kUnexpectedMessage;
  if (int rc = takeServerMessage(ctx, event.message); rc != codes::kOk) return rc;
  if (event.message.type == kServerHelloType && ctx.session.resumption == Resumption::Resumed) {
    ctx.hs.step = HandshakeStep::ClientReadFinished;
  } else if (event.message.type == kServerHelloDoneType) {
    ctx.hs.step = HandshakeStep::ClientSendKeyExchange;
  }
  return codes::kOk;
}

// The own certificate for a CertificateRequest; a client without one says so and carries on.
int addClientCertificate(VLT_SSL_CTX &ctx, std::vector<Bytes> &flight) {
  std::vector<Bytes> chain;
  unsigned char kind = 0;
  if (ctx.callbacks.certcb_getselfcertificate != nullptr) {
    bool ok = true;
    ListOwner names;
    names.list = makeList(ctx.hs.receivedCaNames, ok);
    if (!ok) return codes::kMallocFailed;
    ListOwner own;
    // A non-zero result leaves the chain empty, which is handled below as having no certificate
    // and not as an error.
    if (ctx.callbacks.certcb_getselfcertificate(&kind, &own.list, names.list) == 0) chain = listItems(own.list);
  }
  if (!chain.empty()) {
    ctx.ownChain = std::move(chain);
    ctx.ownKind = kind;
    ctx.ownSigningType = crypto::kSignRsaDigestPair;
    addOutgoing(ctx, kCertificateType, writeCertificate(ctx.ownChain), flight);
    // Tells sendKeyExchange to add a CertificateVerify. The two paths below leave it unset, as
    // without a certificate there is no key to prove.
    ctx.hs.sentCertificate = true;
    return codes::kOk;
  }
  if (cryptoVersion(ctx) == crypto::Version::Ssl30) {
    // SSL 3.0 has the no_certificate warning for this.
    return ctx.records.sendAlert(kAlertWarning, kNoCertificate);
  }
  // TLS 1.0 answers with a Certificate message holding no certificates.
  addOutgoing(ctx, kCertificateType, writeCertificate({}), flight);
  return codes::kOk;
}

// Encrypts the premaster secret with the server's signed temporary RSA key if one was received,
// else through the callback with the server's certificate.
int encryptPremaster(VLT_SSL_CTX &ctx, Bytes &encrypted) {
  const crypto::Secret &premaster = ctx.hs.premaster;
  if (!ctx.hs.tempModulus.empty()) {
    // The division rounds down, so the added one covers a remainder: a 65-byte modulus gives 16 +
    // 1 = 17.
    QC_BIGINT *n = QC_BigInt_New(static_cast<uint32_t>(ctx.hs.tempModulus.size() / 4 + 1));
    QC_BIGINT *e = QC_BigInt_New(static_cast<uint32_t>(ctx.hs.tempExponent.size() / 4 + 1));
    QC_RSA_PUBLICKEY *key = nullptr;
    // From here failures are collected in rc instead of returned, so that each path reaches the
    // frees at the end of the block.
    int rc = (n == nullptr || e == nullptr) ? codes::kMallocFailed : codes::kOk;
    if (rc == codes::kOk &&
        (QC_PKCS1_OS2IP(n, ctx.hs.tempModulus.data(), static_cast<uint32_t>(ctx.hs.tempModulus.size())) != 0 ||
         QC_PKCS1_OS2IP(e, ctx.hs.tempExponent.data(), static_cast<uint32_t>(ctx.hs.tempExponent.size())) != 0 ||
         QC_RSA_PublicKey_New(&key, n, e) != 0)) {
      rc = codes::kPkcs1LibFailed;
    }
    if (rc == codes::kOk) {
      uint32_t length = QC_RSA_PublicKey_Length(key);
      encrypted.resize(length);
      if (QC_PKCS1_V15_Encrypt(encrypted.data(), &length, premaster.data(), static_cast<uint32_t>(premaster.size()),
                               key) != 0) {
        rc = codes::kPkcs1LibFailed;
      }
      // Trims the buffer to the length the encryption reported, or empties it on failure so no
      // partial output remains.
      encrypted.resize(rc == codes::kOk ? length : 0);
    }
    QC_RSA_PublicKey_Free(key);
    QC_BigInt_Free(n);
    QC_BigInt_Free(e);
    return rc;
  }
  // Possible even now: the order check lets ServerHelloDone follow ServerHello directly, with no
  // Certificate between them.
  if (ctx.hs.peerChain.empty()) return codes::kNoPeerCertificate;
  if (ctx.callbacks.certcb_encryptmessage == nullptr) return codes::kNoCallback;
  BinOwner out;
  const VLT_BIN in = viewBin(premaster);
  const VLT_BIN certificate = viewBin(ctx.hs.peerChain.front());
  // A callback that reports success but delivers no bytes counts as a failure too.
  if (ctx.callbacks.certcb_encryptmessage(&out.bin, 1, &in, ctx.hs.peerKind, &certificate) != 0 ||
      out.bytes().empty()) {
    return codes::kEncryptMessageFailed;
  }
  encrypted.assign(out.bytes().begin(), out.bytes().end());
  return codes::kOk;
}

int addCertificateVerify(VLT_SSL_CTX &ctx, std::vector<Bytes> &flight) {
  std::vector<uint8_t> digest;
  // Signs over the handshake hashes as they stand and the master secret, so ClientKeyExchange must
  // have been added and the master secret computed before this call.
  if (int rc = crypto::certificateVerifyDigest(cryptoVersion(ctx), ctx.ownSigningType, ctx.hs.hashes,
                                               ctx.session.master, digest);
      rc != codes::kOk) {
    return rc;
  }
  if (ctx.callbacks.certcb_computesignature == nullptr) return codes::kNoCallback;
  BinOwner signature;
  const VLT_BIN digestBin = viewBin(digest);
  // The message stores the signature length in two bytes, hence the limit of 0xFFFF.
  if (ctx.callbacks.certcb_computesignature(&signature.bin, 1, &digestBin) != 0 || signature.bytes().size() > 0xFFFF) {
    return codes::kComputeSignatureFailed;
  }
  addOutgoing(ctx, kCertificateVerifyType, writeCertificateVerify(signature.bytes()), flight);
  return codes::kOk;
}

// Builds the whole second flight before handing it over, so an error on the way leaves none of
// these messages queued. The order of the steps is the order the protocol requires on the wire.
int sendKeyExchange(VLT_SSL_CTX &ctx) {
  std::vector<Bytes> flight;
  if (ctx.hs.certificateRequested) {
    if (int rc = addClientCertificate(ctx, flight); rc != codes::kOk) return rc;
  }
  ctx.hs.premaster.assign(crypto::kPremasterSecretLength, 0);
  if (int rc = randomBytes(ctx, ctx.hs.premaster); rc != codes::kOk) return rc;
  // The first two bytes carry the version offered in ClientHello, which lets the server notice a
  // rollback; the rest stays random. They must be set before encryption and before the master
  // secret is derived.
  ctx.hs.premaster[0] = ctx.version.major;
  ctx.hs.premaster[1] = ctx.version.minor;
  Bytes encrypted;
  if (int rc = encryptPremaster(ctx, encrypted); rc != codes::kOk) return rc;
  addOutgoing(ctx, kClientKeyExchangeType, writeClientKeyExchange(cryptoVersion(ctx), encrypted), flight);
  // The result goes into the session, where CertificateVerify uses it now and a later hello can
  // offer it for resumption.
  if (int rc = crypto::computeMasterSecret(cryptoVersion(ctx), ctx.hs.premaster, ctx.hs.clientRandom,
                                           ctx.hs.serverRandom, ctx.session.master);
      rc != codes::kOk) {
    return rc;
  }
  if (ctx.hs.sentCertificate) {
    if (int rc = addCertificateVerify(ctx, flight); rc != codes::kOk) return rc;
  }
  return ctx.records.sendFlight(flight);
}

int readServerFinished(VLT_SSL_CTX &ctx) {
  HandshakeEvent event;
  if (int rc = ctx.records.readHandshake(event, false); rc != codes::kOk) return rc;
  const bool resumed = ctx.session.resumption == Resumption::Resumed;
  bool done = false;
  if (int rc = takeChangeCipherSpecOrFinished(ctx, event, resumed, done); rc != codes::kOk) return rc;
  // Until done is set the step stays, so the next call reads the following event. In a resumed
  // handshake the server finishes first and the client still has to answer; in a full one this was
  // the last message.
  if (done) ctx.hs.step = resumed ? HandshakeStep::ClientSendFinished : HandshakeStep::Finish;
  return codes::kOk;
}

int step(VLT_SSL_CTX &ctx) {
  switch (ctx.hs.step) {
    case HandshakeStep::ClientSendHello:
      // The step advances before sending. If the send would block, the next call goes on to
      // reading and does not build a second hello with a new random.
      ctx.hs.step = HandshakeStep::ClientReadServerFlight;
      return sendClientHello(ctx);
    case HandshakeStep::ClientReadServerFlight:
      return readServerFlight(ctx);
    case HandshakeStep::ClientSendKeyExchange:
      ctx.hs.step = HandshakeStep::ClientSendFinished;
      return sendKeyExchange(ctx);
    case HandshakeStep::ClientSendFinished: {
      const bool resumed = ctx.session.resumption == Resumption::Resumed;
      // Resumption swaps the order: the client's Finished is then the last message, while in a
      // full handshake the server's is still to come. The flag passed below is true when the
      // client's Finished is the first of the two.
      ctx.hs.step = resumed ? HandshakeStep::Finish : HandshakeStep::ClientReadFinished;
      return sendChangeCipherSpecAndFinished(ctx, !resumed);
    }
    case HandshakeStep::ClientReadFinished:
      return readServerFinished(ctx);
    // Any step that is not one of the client's, so a context in such a state fails here.
    default:
      return codes::kUnknownState;
  }
}

}  // namespace

int runClientHandshake(VLT_SSL_CTX &ctx) {
  // The client sends no alert when it fails (the no_certificate warning aside).
  static constexpr HandshakeRole kClient = {step, nullptr, nullptr};
  return driveHandshake(ctx, kClient);
}

}  // namespace omk::ssl
