// Conversions between the exported buffer lists and the library's own byte vectors.
#pragma once

#include <span>
#include <vector>

#include "VortaAcSSL.h"
#include "common.h"

namespace omk::ssl {

// The items of a list in order; nodes without an item are skipped.
std::vector<Bytes> listItems(const VLT_BLIST *list);

// A new list holding copies of the items (null for no items). ok is false when memory ran out.
VLT_BLIST *makeList(const std::vector<Bytes> &items, bool &ok);

// Owner of a list handed out by a callback.
struct ListOwner {
  VLT_BLIST *list = nullptr;
  ListOwner() = default;
  ListOwner(const ListOwner &) = delete;
  ListOwner &operator=(const ListOwner &) = delete;
  ~ListOwner() { VLT_SSL_BLIST_Free(list); }
};

// Owner of a buffer filled by a callback: its bytes are wiped and released at the end.
struct BinOwner {
  VLT_BIN bin{};
  BinOwner() = default;
  BinOwner(const BinOwner &) = delete;
  BinOwner &operator=(const BinOwner &) = delete;
  ~BinOwner() { VLT_BIN_Reset(&bin); }
  std::span<const uint8_t> bytes() const {
    if (bin.value == nullptr) return {};
    return {bin.value, bin.length};
  }
};

// A read-only view of bytes as a VLT_BIN for a callback argument.
inline VLT_BIN viewBin(std::span<const uint8_t> bytes) {
  return VLT_BIN{static_cast<uint32_t>(bytes.size()), const_cast<unsigned char *>(bytes.data())};
}

}  // namespace omk::ssl
