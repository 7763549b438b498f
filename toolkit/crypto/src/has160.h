// HAS-160 (TTAS.KO-12.0011/R2): a 160-bit hash over 64-byte blocks with little-endian words.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qc {

struct Has160Context {
  uint32_t chain[5];
  uint64_t totalBytes;
  uint32_t used;
  uint8_t block[64];
};

void has160Init(Has160Context &ctx);
void has160Update(Has160Context &ctx, const uint8_t *data, size_t length);
void has160Final(Has160Context &ctx, uint8_t digest[20]);

}  // namespace qc
