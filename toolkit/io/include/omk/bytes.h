// Bounded byte reader and writer for wire formats: SSL records and handshake messages, the
// envelope's length-prefixed fields, the secure-text payload, the HTTP head. Every getter checks
// its bound and reports failure; nothing reads past the span it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace omk {

class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const uint8_t> data) : data_(data) {}

  size_t remaining() const { return data_.size(); }
  bool empty() const { return data_.empty(); }
  std::span<const uint8_t> rest() const { return data_; }

  bool u8(uint8_t &out) { return uint(out, 1); }
  bool u16(uint16_t &out) { return uint(out, 2); }
  bool u24(uint32_t &out) { return uint(out, 3); }
  bool u32(uint32_t &out) { return uint(out, 4); }
  bool u64(uint64_t &out) { return uint(out, 8); }

  // Takes exactly n bytes.
  bool bytes(size_t n, std::span<const uint8_t> &out) {
    if (n > data_.size()) return false;
    out = data_.first(n);
    data_ = data_.subspan(n);
    return true;
  }
  bool copy(size_t n, std::vector<uint8_t> &out) {
    std::span<const uint8_t> s;
    if (!bytes(n, s)) return false;
    out.assign(s.begin(), s.end());
    return true;
  }
  bool skip(size_t n) {
    std::span<const uint8_t> s;
    return bytes(n, s);
  }

  // A field preceded by its length in prefixBytes (1 to 4) big-endian bytes.
  bool prefixed(size_t prefixBytes, std::span<const uint8_t> &out) {
    uint64_t n = 0;
    if (!uint(n, prefixBytes)) return false;
    return bytes(static_cast<size_t>(n), out);
  }
  bool prefixed(size_t prefixBytes, ByteReader &out) {
    std::span<const uint8_t> s;
    if (!prefixed(prefixBytes, s)) return false;
    out = ByteReader(s);
    return true;
  }

  // True when every byte was consumed: messages refuse trailing bytes.
  bool done() const { return data_.empty(); }

 private:
  template <typename T>
  bool uint(T &out, size_t n) {
    if (n == 0 || n > sizeof(uint64_t) || n > data_.size()) return false;
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | data_[i];
    data_ = data_.subspan(n);
    out = static_cast<T>(v);
    return true;
  }

  std::span<const uint8_t> data_;
};

class ByteWriter {
 public:
  void u8(uint8_t v) { buf_.push_back(v); }
  void u16(uint16_t v) { uint(v, 2); }
  void u24(uint32_t v) { uint(v, 3); }
  void u32(uint32_t v) { uint(v, 4); }
  void u64(uint64_t v) { uint(v, 8); }
  void bytes(std::span<const uint8_t> b) { buf_.insert(buf_.end(), b.begin(), b.end()); }
  void text(std::string_view s) { buf_.insert(buf_.end(), s.begin(), s.end()); }

  // Opens a length prefix of prefixBytes; close() fills it in. Returns a marker for close().
  size_t open(size_t prefixBytes) {
    size_t at = buf_.size();
    buf_.insert(buf_.end(), prefixBytes, 0);
    open_.push_back({at, prefixBytes});
    return open_.size() - 1;
  }
  // Fills the innermost open prefix; false when the content does not fit its width.
  bool close() {
    if (open_.empty()) return false;
    Open o = open_.back();
    open_.pop_back();
    uint64_t n = buf_.size() - o.at - o.width;
    if (o.width < 8 && n >> (8 * o.width)) {
      ok_ = false;
      return false;
    }
    for (size_t i = 0; i < o.width; ++i) buf_[o.at + i] = static_cast<uint8_t>(n >> (8 * (o.width - 1 - i)));
    return true;
  }

  // False when a prefix overflowed or is still open.
  bool ok() const { return ok_ && open_.empty(); }
  size_t size() const { return buf_.size(); }
  const std::vector<uint8_t> &data() const { return buf_; }
  std::vector<uint8_t> take() { return std::move(buf_); }

 private:
  struct Open {
    size_t at;
    size_t width;
  };
  void uint(uint64_t v, size_t n) {
    for (size_t i = 0; i < n; ++i) buf_.push_back(static_cast<uint8_t>(v >> (8 * (n - 1 - i))));
  }

  std::vector<uint8_t> buf_;
  std::vector<Open> open_;
  bool ok_ = true;
};

}  // namespace omk
