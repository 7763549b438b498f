// Branch-free selections over sizes, for checks whose timing must not depend on secret bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace omk::ssl::crypto::ct {

constexpr size_t kTopBit = sizeof(size_t) * 8 - 1;

// All ones when a < b, else 0 (both well below 2^63, as record sizes are).
constexpr size_t lt(size_t a, size_t b) { return 0 - ((a - b) >> kTopBit); }
constexpr size_t ge(size_t a, size_t b) { return ~lt(a, b); }
constexpr size_t eq(size_t a, size_t b) { return ~(lt(a, b) | lt(b, a)); }
constexpr size_t isZero(size_t a) { return eq(a, 0); }
// mask ? a : b
constexpr size_t select(size_t mask, size_t a, size_t b) { return (mask & a) | (~mask & b); }

}  // namespace omk::ssl::crypto::ct
