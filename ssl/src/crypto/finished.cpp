/*
 * Produces the digests that prove or sign the handshake: Finished verify data, the
 * CertificateVerify digest and the hash of the ServerKeyExchange parameters. Under TLS 1.0 the
 * transcript digests are used as they are or fed to the PRF; otherwise the running hash states go
 * to ssl3HandshakeMac with the master secret. Wherever both hashes appear, MD5 fills bytes 0 to 15
 * and SHA-1 bytes 16 to 35.
 */
#include "finished.h"

#include "codes.h"
#include "digest.h"
#include "prf.h"
#include "ssl3_kdf.h"

namespace omk::ssl::crypto {

int finishedVerifyData(Version version, Sender sender, const HandshakeHash &hashes, std::span<const uint8_t> master,
                       std::vector<uint8_t> &out) {
  const bool client = sender == Sender::Client;
  if (version == Version::Tls10) {
    const auto md5 = hashes.md5();
    const auto sha1 = hashes.sha1();
    uint8_t seed[36];
    std::copy(md5.begin(), md5.end(), seed);
    std::copy(sha1.begin(), sha1.end(), seed + 16);
    // tls1Prf fills whatever length it is given, so this size is what makes the result 12 bytes.
    out.assign(kTls1FinishedLength, 0);
    return tls1Prf(master, client ? "client finished" : "server finished", seed, out);
  }
  const std::string_view label = client ? "CLNT" : "SRVR";
  out.assign(kSsl3FinishedLength, 0);
  std::span<uint8_t> all(out);
  int rc = ssl3HandshakeMac(hashes.md5State(), label, master, all.first(16));
  // Runs only if the MD5 half succeeded. After a failure out still has 36 bytes, so only the
  // return code tells whether they are usable.
  if (rc == codes::kOk) rc = ssl3HandshakeMac(hashes.sha1State(), label, master, all.subspan(16));
  return rc;
}

int certificateVerifyDigest(Version version, int signingType, const HandshakeHash &hashes,
                            std::span<const uint8_t> master, std::vector<uint8_t> &out) {
  if (signingType != kSignRsaDigestPair && signingType != kSignSha1Digest) return codes::kUnknownSignType;
  const bool pair = signingType == kSignRsaDigestPair;
  out.assign(pair ? 36 : 20, 0);
  std::span<uint8_t> all(out);
  // SHA-1 follows MD5 in the pair, but starts at byte 0 when it stands alone.
  std::span<uint8_t> shaPart = pair ? all.subspan(16) : all;
  if (version == Version::Tls10) {
    if (pair) {
      const auto md5 = hashes.md5();
      std::copy(md5.begin(), md5.end(), all.begin());
    }
    const auto sha1 = hashes.sha1();
    std::copy(sha1.begin(), sha1.end(), shaPart.begin());
    return codes::kOk;
  }
  // Without an MD5 half, rc starts as success so that the SHA-1 step still runs.
  int rc = pair ? ssl3HandshakeMac(hashes.md5State(), "", master, all.first(16)) : codes::kOk;
  if (rc == codes::kOk) rc = ssl3HandshakeMac(hashes.sha1State(), "", master, shaPart);
  return rc;
}

int serverKeyExchangeDigest(std::span<const uint8_t> clientRandom, std::span<const uint8_t> serverRandom,
                            std::span<const uint8_t> params, std::vector<uint8_t> &out) {
  out.assign(36, 0);
  std::span<uint8_t> all(out);
  bool ok = digestOf(QC_HASH_MD5, {clientRandom, serverRandom, params}, all.first(16)) &&
            digestOf(QC_HASH_SHA1, {clientRandom, serverRandom, params}, all.subspan(16));
  return ok ? codes::kOk : codes::kCryptoLibFailed;
}

}  // namespace omk::ssl::crypto
