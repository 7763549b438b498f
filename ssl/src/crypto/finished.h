// Digests over the running handshake hashes: Finished verify data, CertificateVerify digest, and the
// digest a ServerKeyExchange signature covers.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "handshake_hash.h"
#include "version.h"

namespace omk::ssl::crypto {

enum class Sender : uint8_t { Client, Server };

// Signing types of the own credentials.
constexpr int kSignRsaDigestPair = 2;  // MD5 || SHA-1, 36 bytes
constexpr int kSignSha1Digest = 4;     // SHA-1, 20 bytes

constexpr size_t kSsl3FinishedLength = 36;
constexpr size_t kTls1FinishedLength = 12;

// Verify data of the Finished message sent by sender over all handshake messages so far: 36 bytes
// (SSL 3.0) or 12 bytes (TLS 1.0). 0 or 39170.
int finishedVerifyData(Version version, Sender sender, const HandshakeHash &hashes, std::span<const uint8_t> master,
                       std::vector<uint8_t> &out);

// Digest signed in a CertificateVerify for the signing type: 36 bytes (type 2) or 20 bytes (type 4).
// 0, 39023 for any other type, 39170 on a hash failure.
int certificateVerifyDigest(Version version, int signingType, const HandshakeHash &hashes,
                            std::span<const uint8_t> master, std::vector<uint8_t> &out);

// MD5(client random || server random || params) || SHA-1(same), 36 bytes. 0 or 39170.
int serverKeyExchangeDigest(std::span<const uint8_t> clientRandom, std::span<const uint8_t> serverRandom,
                            std::span<const uint8_t> params, std::vector<uint8_t> &out);

}  // namespace omk::ssl::crypto
