// Owners for key material: every buffer they release, and every buffer left behind when they grow,
// is zero-filled first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "VortaAcCrypto.h"

namespace omk::ssl::crypto {

template <typename T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() noexcept = default;
  template <typename U>
  WipingAllocator(const WipingAllocator<U> &) noexcept {}
  T *allocate(size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T *p, size_t n) noexcept {
    QC_Memory_Wipe(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
  template <typename U>
  bool operator==(const WipingAllocator<U> &) const noexcept { return true; }
};

// A byte buffer that holds a secret (premaster and master secrets, key blocks, MAC secrets, keys).
using Secret = std::vector<uint8_t, WipingAllocator<uint8_t>>;

inline Secret makeSecret(std::span<const uint8_t> bytes) { return Secret(bytes.begin(), bytes.end()); }

// True when both hold the same bytes; the time taken depends on the lengths only.
inline bool constantTimeEqual(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  if (a.size() != b.size()) return false;
  return QC_Memory_Equal(a.data(), b.data(), a.size()) == 1;
}

}  // namespace omk::ssl::crypto
