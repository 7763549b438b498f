// Texts that cross the script boundary. Every text made from a page's argument and every text taken
// from the core is overwritten with zero bytes before its memory goes back.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace omk::script {

// Zero bytes over a text's whole buffer (the short-string buffer included).
void wipe(std::string &text);

// A std::string that is wiped when it goes. Move-only, so no unwiped copy is left behind.
class WipedText {
 public:
  WipedText() = default;
  explicit WipedText(std::string_view text) : text_(text) {}
  ~WipedText() { wipe(text_); }
  WipedText(WipedText &&other) noexcept : text_(std::move(other.text_)) { wipe(other.text_); }
  WipedText &operator=(WipedText &&other) noexcept {
    if (this != &other) {
      wipe(text_);
      text_ = std::move(other.text_);
      wipe(other.text_);
    }
    return *this;
  }
  WipedText(const WipedText &) = delete;
  WipedText &operator=(const WipedText &) = delete;

  const char *c_str() const { return text_.c_str(); }
  std::string_view view() const { return text_; }
  size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }

 private:
  std::string text_;
};

// Owner of a text the core made with strdup: wiped, then released with free.
struct CoreTextDeleter {
  void operator()(char *text) const;
};
using CoreText = std::unique_ptr<char, CoreTextDeleter>;

// Fills a CoreText from a core call's char ** out parameter.
class CoreTextSlot {
 public:
  explicit CoreTextSlot(CoreText &owner) : owner_(owner) {}
  ~CoreTextSlot() { owner_.reset(raw_); }
  operator char **() { return &raw_; }

 private:
  CoreText &owner_;
  char *raw_ = nullptr;
};

// The page's copy of a core text; a null text gives the empty text.
WipedText pageText(const CoreText &text);

}  // namespace omk::script
