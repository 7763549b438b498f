// Parameters of the cipher suites that can be negotiated, keyed by suite code.
#pragma once

#include <cstdint>

namespace omk::ssl::crypto {

enum class CipherKind : uint8_t { Null, Stream, Block };

struct SuiteParams {
  uint16_t code;
  CipherKind kind;
  int cipher;           // QC_CIPHER_* number; 0 for the NULL cipher
  uint8_t blockSize;    // 0 NULL, 1 stream, else the cipher block
  uint8_t keyMaterial;  // key bytes taken from the key block (before any export adjustment)
  uint8_t ivLength;
  bool exportable;      // write keys get the export adjustment
  int macHash;          // QC_HASH_* number
  uint8_t macLength;
};

// The parameters of a suite code, or null when the suite has none (39024).
const SuiteParams *findSuite(uint16_t code);

}  // namespace omk::ssl::crypto
