// Master secret and the key block split into both sides' MAC secrets, write keys and IVs.
#pragma once

#include <cstdint>
#include <span>

#include "secret.h"
#include "suite_params.h"
#include "version.h"

namespace omk::ssl::crypto {

constexpr size_t kRandomLength = 32;
constexpr size_t kMasterSecretLength = 48;
constexpr size_t kPremasterSecretLength = 48;

// Key material of one connection, by side.
struct KeyMaterial {
  Secret clientMac, serverMac;  // MAC length each
  Secret clientKey, serverKey;  // key material, 16 after the export adjustment
  Secret clientIv, serverIv;    // IV length each
};

// The 48-byte master secret from the premaster secret and both randoms (32 bytes each), by the
// method of the version. 0, 39001 for randoms of the wrong length, 39170 on a hash failure.
int computeMasterSecret(Version version, std::span<const uint8_t> premaster, std::span<const uint8_t> clientRandom,
                        std::span<const uint8_t> serverRandom, Secret &master);

// The key block of 2 x (MAC length + key material + IV length) bytes, split in the order client MAC,
// server MAC, client key, server key, client IV, server IV, with the export adjustment of the write
// keys for exportable suites. 0, 39001 for inputs of the wrong length, 39170 on a hash failure.
int deriveKeyMaterial(Version version, const SuiteParams &suite, std::span<const uint8_t> master,
                      std::span<const uint8_t> clientRandom, std::span<const uint8_t> serverRandom, KeyMaterial &out);

// The raw key block before it is split (for checks against other implementations).
int computeKeyBlock(Version version, std::span<const uint8_t> master, std::span<const uint8_t> clientRandom,
                    std::span<const uint8_t> serverRandom, std::span<uint8_t> out);

}  // namespace omk::ssl::crypto
