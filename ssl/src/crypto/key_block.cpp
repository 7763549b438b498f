/*
 * Derives a connection's secrets in two steps: the premaster secret and the randoms give the
 * master secret, which with the same randoms gives a key block that is cut into MAC secrets, write
 * keys and IVs. The version selects tls1Prf or ssl3Generate in both steps. The master secret has
 * to be computed first, since the key block is refused unless it is 48 bytes long.
 */
#include "key_block.h"

#include "codes.h"
#include "digest.h"
#include "prf.h"
#include "ssl3_kdf.h"

namespace omk::ssl::crypto {
namespace {

bool randomsOk(std::span<const uint8_t> clientRandom, std::span<const uint8_t> serverRandom) {
  return clientRandom.size() == kRandomLength && serverRandom.size() == kRandomLength;
}

// first || second, for seeds made of the two randoms.
Secret joined(std::span<const uint8_t> first, std::span<const uint8_t> second) {
  Secret out(first.begin(), first.end());
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

// Copies the next n bytes and moves block past them, so the order of the calls decides which bytes
// each secret gets. At least n bytes must be left.
Secret take(std::span<const uint8_t> &block, size_t n) {
  Secret out = makeSecret(block.first(n));
  block = block.subspan(n);
  return out;
}

// The export adjustment of one write key: a single MD5, not the PRF, under both versions.
bool exportKey(Version version, Secret &key, std::string_view label, std::span<const uint8_t> firstRandom,
               std::span<const uint8_t> secondRandom) {
  // A separate buffer is needed because key is also hash input; key is replaced only on success.
  // 16 is the MD5 length that finishHash insists on.
  Secret adjusted(16);
  bool ok = version == Version::Tls10
                ? digestOf(QC_HASH_MD5, {key, textBytes(label), firstRandom, secondRandom}, adjusted)
                : digestOf(QC_HASH_MD5, {key, firstRandom, secondRandom}, adjusted);
  if (ok) key = std::move(adjusted);
  return ok;
}

}  // namespace

int computeMasterSecret(Version version, std::span<const uint8_t> premaster, std::span<const uint8_t> clientRandom,
                        std::span<const uint8_t> serverRandom, Secret &master) {
  if (!randomsOk(clientRandom, serverRandom)) return codes::kInvalidInput;
  Secret seed = joined(clientRandom, serverRandom);
  master.assign(kMasterSecretLength, 0);
  int rc = version == Version::Tls10 ? tls1Prf(premaster, "master secret", seed, master)
                                     : ssl3Generate(premaster, seed, master);
  // An empty master cannot pass the length check in computeKeyBlock.
  if (rc != codes::kOk) master.clear();
  return rc;
}

int computeKeyBlock(Version version, std::span<const uint8_t> master, std::span<const uint8_t> clientRandom,
                    std::span<const uint8_t> serverRandom, std::span<uint8_t> out) {
  if (!randomsOk(clientRandom, serverRandom) || master.size() != kMasterSecretLength) return codes::kInvalidInput;
  // Server random first, the reverse of the master secret's seed; both ends must use this order to
  // get the same keys.
  Secret seed = joined(serverRandom, clientRandom);
  return version == Version::Tls10 ? tls1Prf(master, "key expansion", seed, out) : ssl3Generate(master, seed, out);
}

int deriveKeyMaterial(Version version, const SuiteParams &suite, std::span<const uint8_t> master,
                      std::span<const uint8_t> clientRandom, std::span<const uint8_t> serverRandom, KeyMaterial &out) {
  out = KeyMaterial{};
  // With a 20-byte MAC, 16-byte keys and 16-byte IVs this is 2 x 52 = 104 bytes: MAC secrets from
  // 0, keys from 40, IVs from 72. The six takes below use it up exactly.
  Secret block(2 * (size_t(suite.macLength) + suite.keyMaterial + suite.ivLength));
  int rc = computeKeyBlock(version, master, clientRandom, serverRandom, block);
  if (rc != codes::kOk) return rc;
  std::span<const uint8_t> rest(block);
  out.clientMac = take(rest, suite.macLength);
  out.serverMac = take(rest, suite.macLength);
  out.clientKey = take(rest, suite.keyMaterial);
  out.serverKey = take(rest, suite.keyMaterial);
  out.clientIv = take(rest, suite.ivLength);
  out.serverIv = take(rest, suite.ivLength);
  // Each side's own random comes first. If either adjustment fails, everything derived so far is
  // dropped.
  if (suite.exportable && (!exportKey(version, out.clientKey, "client write key", clientRandom, serverRandom) ||
                           !exportKey(version, out.serverKey, "server write key", serverRandom, clientRandom))) {
    out = KeyMaterial{};
    return codes::kCryptoLibFailed;
  }
  return codes::kOk;
}

}  // namespace omk::ssl::crypto
