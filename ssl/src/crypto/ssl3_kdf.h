// SSL 3.0 secret computations built from MD5 and SHA-1.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "VortaAcCrypto.h"

namespace omk::ssl::crypto {

// Fills out with rounds of MD5(secret || SHA-1(L || secret || seed)), L = "A", "BB", "CCC", ...
// (at most 26 rounds). Master secret: seed = client random || server random; key block:
// seed = server random || client random. 0, 39001 when out needs more than 26 rounds, 39170 on a
// hash failure.
int ssl3Generate(std::span<const uint8_t> secret, std::span<const uint8_t> seed, std::span<uint8_t> out);

// hash(master || pad2 || hash(handshake || sender || master || pad1)) for MD5 (16 bytes, pads of 48)
// or SHA-1 (20 bytes, pads of 40), finishing a copy of the running handshake hash. sender is
// "CLNT", "SRVR" or empty (CertificateVerify). Writes QC_Hash_Length(algorithm) bytes to out.
int ssl3HandshakeMac(const QC_HASH_STATE &running, std::string_view sender, std::span<const uint8_t> master,
                     std::span<uint8_t> out);

}  // namespace omk::ssl::crypto
