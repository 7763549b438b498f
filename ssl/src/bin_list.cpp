// Buffers and buffer lists of the exported interface. Every byte buffer is zero-filled before it
// is released.
#include "bin_list.h"

#include <cstring>
#include <span>

#include "VortaAcCrypto.h"

namespace {

// Joins a and b into one new buffer: 3 bytes and 2 bytes give a length of 5. With no bytes at all,
// the zeroed structure is returned with a null value and length 0, so a null result means that
// memory ran out.
VLT_BIN *newBin(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  auto *bin = static_cast<VLT_BIN *>(VLT_calloc(1, sizeof(VLT_BIN)));
  if (bin == nullptr) return nullptr;
  const size_t total = a.size() + b.size();
  if (total == 0) return bin;
  bin->value = static_cast<unsigned char *>(VLT_malloc(total));
  if (bin->value == nullptr) {
    VLT_free(bin);
    return nullptr;
  }
  if (!a.empty()) std::memcpy(bin->value, a.data(), a.size());
  if (!b.empty()) std::memcpy(bin->value + a.size(), b.data(), b.size());
  bin->length = static_cast<uint32_t>(total);
  return bin;
}

// A missing buffer and one without bytes both become an empty view, which lets VLT_SSL_BIN_Merge
// take a null on either side.
std::span<const uint8_t> bytesOf(const VLT_BIN *bin) {
  if (bin == nullptr || bin->value == nullptr) return {};
  return {bin->value, bin->length};
}

}  // namespace

extern "C" {

OMK_EXPORT VLT_BIN *VLT_SSL_BIN_New(void) { return newBin({}, {}); }

OMK_EXPORT VLT_BIN *VLT_SSL_BIN_Set(int length, const unsigned char *bytes) {
  // Null bytes are refused even for length 0; an empty buffer without a pointer comes from
  // VLT_SSL_BIN_New.
  if (length < 0 || bytes == nullptr) return nullptr;
  return newBin({bytes, static_cast<size_t>(length)}, {});
}

OMK_EXPORT VLT_BIN *VLT_SSL_BIN_Copy(const VLT_BIN *bin) {
  if (bin == nullptr) return nullptr;
  return newBin(bytesOf(bin), {});
}

OMK_EXPORT VLT_BIN *VLT_SSL_BIN_Merge(const VLT_BIN *a, const VLT_BIN *b) {
  if (a == nullptr && b == nullptr) return nullptr;
  return newBin(bytesOf(a), bytesOf(b));
}

OMK_EXPORT int VLT_SSL_BIN_Reset(VLT_BIN *bin) {
  if (bin == nullptr) return 0;
  if (bin->value != nullptr) {
    QC_Memory_Wipe(bin->value, bin->length);
    VLT_free(bin->value);
  }
  // Clearing both fields makes a second reset harmless and leaves the structure ready for reuse;
  // the structure itself is not released here.
  bin->value = nullptr;
  bin->length = 0;
  return 0;
}

OMK_EXPORT void VLT_SSL_BIN_Free(VLT_BIN *bin) {
  if (bin == nullptr) return;
  VLT_SSL_BIN_Reset(bin);
  VLT_free(bin);
}

// Zeroed memory gives a null item and a null next, so a fresh node is already a valid list of one.
OMK_EXPORT VLT_BLIST *VLT_SSL_BLIST_New(void) { return static_cast<VLT_BLIST *>(VLT_calloc(1, sizeof(VLT_BLIST))); }

OMK_EXPORT void VLT_SSL_BLIST_Free(VLT_BLIST *list) {
  while (list != nullptr) {
    VLT_BLIST *next = list->next;
    VLT_SSL_BIN_Free(list->item);
    VLT_free(list);
    list = next;
  }
}

// Null comes back both for an empty list and when memory runs out. `tail` points at the link to
// fill next, so nodes are appended in order without a special case for the first.
OMK_EXPORT VLT_BLIST *VLT_SSL_BLIST_Copy(const VLT_BLIST *list) {
  VLT_BLIST *head = nullptr;
  VLT_BLIST **tail = &head;
  for (; list != nullptr; list = list->next) {
    VLT_BLIST *node = VLT_SSL_BLIST_New();
    if (node == nullptr) {
      VLT_SSL_BLIST_Free(head);
      return nullptr;
    }
    *tail = node;
    // The node is linked before its item is copied, so freeing `head` after a failed copy releases
    // this node too.
    tail = &node->next;
    if (list->item != nullptr) {
      node->item = VLT_SSL_BIN_Copy(list->item);
      if (node->item == nullptr) {
        VLT_SSL_BLIST_Free(head);
        return nullptr;
      }
    }
  }
  return head;
}

}  // extern "C"

namespace omk::ssl {

std::vector<Bytes> listItems(const VLT_BLIST *list) {
  std::vector<Bytes> items;
  for (; list != nullptr; list = list->next) {
    if (list->item == nullptr) continue;
    std::span<const uint8_t> b = bytesOf(list->item);
    items.emplace_back(b.begin(), b.end());
  }
  return items;
}

// `ok` tells the two null results apart: true for no items, false for a failed allocation.
VLT_BLIST *makeList(const std::vector<Bytes> &items, bool &ok) {
  ok = true;
  VLT_BLIST *head = nullptr;
  VLT_BLIST **tail = &head;
  for (const Bytes &item : items) {
    VLT_BLIST *node = VLT_SSL_BLIST_New();
    if (node != nullptr) node->item = newBin(item, {});
    if (node == nullptr || node->item == nullptr) {
      // This node is not linked yet and holds no item, so it is released on its own and the
      // finished nodes through `head`.
      VLT_free(node);
      VLT_SSL_BLIST_Free(head);
      ok = false;
      return nullptr;
    }
    *tail = node;
    tail = &node->next;
  }
  return head;
}

}  // namespace omk::ssl
