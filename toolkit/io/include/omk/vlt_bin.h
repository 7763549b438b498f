// RAII owners for toolkit buffers and texts.
//   omk::BinPtr     owns a VLT_BIN record made by VLT_BIN_New (bytes wiped and released with it).
//   omk::ScopedBin  a VLT_BIN held by value whose bytes are wiped and released on scope exit.
//   omk::VltText    owns a text the toolkit allocated (VLT_BinToHex, VLT_BinToBase64, ...).
//   omk::SecretText the same for a text that held a password, code or key: wiped before VLT_free.
#pragma once

#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "VortaAcIO.h"
#include "omk/owner.h"

namespace omk {

using BinPtr = Owner<VLT_BIN, VLT_BIN_Free>;

// A new empty buffer on the heap (null when out of memory).
inline BinPtr makeBin() { return BinPtr(VLT_BIN_New()); }

// The bytes of a buffer as a span (empty for a null or empty buffer).
inline std::span<const unsigned char> bytesOf(const VLT_BIN *bin) {
  if (bin == nullptr || bin->value == nullptr) return {};
  return {bin->value, bin->length};
}

class ScopedBin {
 public:
  ScopedBin() = default;
  ~ScopedBin() { VLT_BIN_Reset(&bin_); }
  ScopedBin(const ScopedBin &) = delete;
  ScopedBin &operator=(const ScopedBin &) = delete;

  VLT_BIN *get() { return &bin_; }
  const VLT_BIN *get() const { return &bin_; }
  VLT_BIN *operator->() { return &bin_; }
  const VLT_BIN *operator->() const { return &bin_; }
  std::span<const unsigned char> bytes() const { return bytesOf(&bin_); }

 private:
  VLT_BIN bin_{};
};

// Owner of a NUL-terminated text allocated by the toolkit. Pass out() where a char ** is wanted.
template <bool Wipe>
class BasicVltText {
 public:
  BasicVltText() = default;
  explicit BasicVltText(char *text) : text_(text) {}
  ~BasicVltText() { reset(); }
  BasicVltText(BasicVltText &&other) noexcept : text_(other.release()) {}
  BasicVltText &operator=(BasicVltText &&other) noexcept {
    if (this != &other) {
      reset();
      text_ = other.release();
    }
    return *this;
  }
  BasicVltText(const BasicVltText &) = delete;
  BasicVltText &operator=(const BasicVltText &) = delete;

  // Releases the current text and hands out the slot for a toolkit call to fill.
  char **out() {
    reset();
    return &text_;
  }
  const char *get() const { return text_; }
  std::string_view view() const { return text_ == nullptr ? std::string_view() : std::string_view(text_); }
  explicit operator bool() const { return text_ != nullptr; }

  void reset() {
    if (text_ == nullptr) return;
    if constexpr (Wipe) VLT_Memory_Wipe(text_, std::strlen(text_));
    VLT_free(text_);
    text_ = nullptr;
  }
  // Gives up ownership; the caller releases the text with VLT_free.
  char *release() {
    char *t = text_;
    text_ = nullptr;
    return t;
  }

 private:
  char *text_ = nullptr;
};

using VltText = BasicVltText<false>;
using SecretText = BasicVltText<true>;

}  // namespace omk
