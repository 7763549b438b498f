/*
 * Computes a HAS-160 digest through one shared context: Init loads the starting chain, Update
 * folds input in, and Final pads and writes the digest. Update compresses full 64-byte blocks
 * straight from the caller's data and buffers the remainder, so the fill count stays below 64
 * between calls. Final relies on that free byte for its first padding byte. It does not reset the
 * chain, so a new message needs Init again.
 */
#include "has160.h"

#include <cstring>

namespace qc {
namespace {

// n must be 1 to 31, as in the shift tables below; 0 would shift right by 32, which is undefined
// for a 32-bit word.
constexpr uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Per round: the four extra words are each the xor of four message words.
constexpr uint8_t kExtra[4][4][4] = {
    {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}, {12, 13, 14, 15}},
    {{3, 6, 9, 12}, {15, 2, 5, 8}, {11, 14, 1, 4}, {7, 10, 13, 0}},
    {{12, 5, 14, 7}, {0, 9, 2, 11}, {4, 13, 6, 15}, {8, 1, 10, 3}},
    {{7, 2, 13, 8}, {3, 14, 9, 4}, {15, 10, 5, 0}, {11, 6, 1, 12}},
};

// Word taken at each of a round's 20 steps (16 to 19 are the extra words).
constexpr uint8_t kOrder[4][20] = {
    {18, 0, 1, 2, 3, 19, 4, 5, 6, 7, 16, 8, 9, 10, 11, 17, 12, 13, 14, 15},
    {18, 3, 6, 9, 12, 19, 15, 2, 5, 8, 16, 11, 14, 1, 4, 17, 7, 10, 13, 0},
    {18, 12, 5, 14, 7, 19, 0, 9, 2, 11, 16, 4, 13, 6, 15, 17, 8, 1, 10, 3},
    {18, 7, 2, 13, 8, 19, 3, 14, 9, 4, 16, 15, 10, 5, 0, 17, 11, 6, 1, 12},
};

constexpr int kShiftA[20] = {5, 11, 7, 15, 6, 13, 8, 14, 7, 12, 9, 11, 8, 15, 6, 12, 9, 14, 5, 13};
constexpr int kShiftB[4] = {10, 17, 25, 30};
constexpr uint32_t kConstant[4] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC};

uint32_t mix(int round, uint32_t x, uint32_t y, uint32_t z) {
  switch (round) {
    case 0:
      return (x & y) | (~x & z);
    case 2:
      return y ^ (x | ~z);
    default:
      return x ^ y ^ z;
  }
}

void compress(uint32_t chain[5], const uint8_t block[64]) {
  uint32_t x[20];
  for (int i = 0; i < 16; ++i) {
    x[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16 |
           uint32_t(block[4 * i + 3]) << 24;
  }
  uint32_t a = chain[0], b = chain[1], c = chain[2], d = chain[3], e = chain[4];
  for (int round = 0; round < 4; ++round) {
    // The extra words differ by round, so slots 16 to 19 are rebuilt before the steps read them.
    // In round 0 the first step takes x[18], the xor of words 8 to 11.
    for (int k = 0; k < 4; ++k) {
      const uint8_t *w = kExtra[round][k];
      x[16 + k] = x[w[0]] ^ x[w[1]] ^ x[w[2]] ^ x[w[3]];
    }
    for (int step = 0; step < 20; ++step) {
      uint32_t t = rotl(a, kShiftA[step]) + mix(round, b, c, d) + e + x[kOrder[round][step]] + kConstant[round];
      e = d;
      d = c;
      c = rotl(b, kShiftB[round]);
      b = a;
      a = t;
    }
  }
  chain[0] += a;
  chain[1] += b;
  chain[2] += c;
  chain[3] += d;
  chain[4] += e;
}

}  // namespace

void has160Init(Has160Context &ctx) {
  ctx.chain[0] = 0x67452301;
  ctx.chain[1] = 0xEFCDAB89;
  ctx.chain[2] = 0x98BADCFE;
  ctx.chain[3] = 0x10325476;
  ctx.chain[4] = 0xC3D2E1F0;
  ctx.totalBytes = 0;
  ctx.used = 0;
  std::memset(ctx.block, 0, sizeof ctx.block);
}

void has160Update(Has160Context &ctx, const uint8_t *data, size_t length) {
  ctx.totalBytes += length;
  if (ctx.used > 0) {
    // Takes the smaller of the room left and the input: with 60 bytes buffered and 10 arriving, 4
    // complete the block and 6 go on below.
    size_t take = 64 - ctx.used < length ? 64 - ctx.used : length;
    std::memcpy(ctx.block + ctx.used, data, take);
    ctx.used += static_cast<uint32_t>(take);
    data += take;
    length -= take;
    if (ctx.used < 64) return;
    compress(ctx.chain, ctx.block);
    ctx.used = 0;
  }
  for (; length >= 64; data += 64, length -= 64) compress(ctx.chain, data);
  if (length > 0) {
    std::memcpy(ctx.block, data, length);
    ctx.used = static_cast<uint32_t>(length);
  }
}

void has160Final(Has160Context &ctx, uint8_t digest[20]) {
  uint64_t bits = ctx.totalBytes * 8;
  ctx.block[ctx.used++] = 0x80;
  // The length needs the last 8 bytes of a block. With 55 bytes buffered the marker makes 56 and
  // the length still fits; with 56 it makes 57, so this block is zero-filled and compressed and
  // the length goes into another.
  if (ctx.used > 56) {
    std::memset(ctx.block + ctx.used, 0, 64 - ctx.used);
    compress(ctx.chain, ctx.block);
    ctx.used = 0;
  }
  std::memset(ctx.block + ctx.used, 0, 56 - ctx.used);
  for (int i = 0; i < 8; ++i) ctx.block[56 + i] = static_cast<uint8_t>(bits >> (8 * i));
  compress(ctx.chain, ctx.block);
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<uint8_t>(ctx.chain[i] >> (8 * j));
  }
}

}  // namespace qc
