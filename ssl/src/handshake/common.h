// Steps both handshakes share: randoms, message bookkeeping, the peer's chain, keys and the
// switch-over to protected records.
#pragma once

#include <span>
#include <vector>

#include "context.h"
#include "crypto/finished.h"

namespace omk::ssl {

// Random bytes from tempkeycb_getrandom (39217 when it fails) or the crypto library (39170).
int randomBytes(const VLT_SSL_CTX &ctx, std::span<uint8_t> out);
// A hello random: 32 random bytes whose first 8 become the time as a 64-bit little-endian count of
// seconds since 1970. extra, when not empty, is filled with random bytes of the same draw.
int helloRandom(const VLT_SSL_CTX &ctx, Random &out, std::span<uint8_t> extra = {});

// The negotiated version as the crypto components know it.
crypto::Version cryptoVersion(const VLT_SSL_CTX &ctx);

// A message this side sends: framed, added to the handshake hashes, flagged and put on the flight.
void addOutgoing(VLT_SSL_CTX &ctx, uint8_t type, std::span<const uint8_t> body, std::vector<Bytes> &flight);
// A message received: added to the hashes and flagged.
void noteIncoming(VLT_SSL_CTX &ctx, const HandshakeMessage &message);

// Certificate kind of a chain, from the first byte of its first certificate.
uint8_t certificateKind(const std::vector<Bytes> &chain);
// Parses a Certificate body, stores it as the peer chain and asks certcb_verifycertificate.
// 39030, 39200, 39142 to 39146 as the callback answers, 39201 for any other refusal.
int takePeerCertificate(VLT_SSL_CTX &ctx, std::span<const uint8_t> body);

// Derives the key material of the session (39024 for a suite without parameters).
int deriveKeys(VLT_SSL_CTX &ctx);
// Arms read or write protection with the keys of the side that sends in that direction.
int armReadProtection(VLT_SSL_CTX &ctx);
int armWriteProtection(VLT_SSL_CTX &ctx);

// Finished verify data of the given sender over the messages so far.
int finishedData(VLT_SSL_CTX &ctx, crypto::Sender sender, std::vector<uint8_t> &out);

// Queues ChangeCipherSpec, switches write protection on (deriving keys first when asked), then
// queues Finished with this side's verify data.
int sendChangeCipherSpecAndFinished(VLT_SSL_CTX &ctx, bool deriveFirst);
// Handles one event while the peer's ChangeCipherSpec and Finished are expected. Sets done once a
// valid Finished has been taken. 39110 for anything else or a Finished before ChangeCipherSpec;
// 39140 for wrong verify data.
int takeChangeCipherSpecOrFinished(VLT_SSL_CTX &ctx, const HandshakeEvent &event, bool deriveOnChange, bool &done);

// Runs a role's steps from where the handshake stands. What the steps queue goes out before the
// next step that reads from the peer (and before completion), so consecutive flights share one
// write, every read happens with nothing of ours outstanding and a would-block anywhere resumes on
// the next call. Once the step is Finish and the queue is empty, finish() runs, the
// handshake state is reset and 0 returned. A failing step's code goes to failed() (which may still
// send an alert) and is returned.
struct HandshakeRole {
  int (*step)(VLT_SSL_CTX &ctx);
  void (*finish)(VLT_SSL_CTX &ctx);
  void (*failed)(VLT_SSL_CTX &ctx, HandshakeStep at, int code);
};
int driveHandshake(VLT_SSL_CTX &ctx, const HandshakeRole &role);

}  // namespace omk::ssl
