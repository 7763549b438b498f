// Turns the secure text of the on-screen keypad back into the typed password.
//
// A secure text is "<type>$<payload>":
//   0  the payload is the password itself;
//   4  reserved for the keypad core, which is not connected: always a failure;
//   8  "<n>$" + n scrambled characters + hexadecimal of seed (32 bytes), IV (16 bytes) and the
//      ARIA-256-CBC ciphertext of the keypad's alphabet; n is at most 1023 and the alphabet holds
//      at least 95 characters.
#pragma once

#include <cstddef>
#include <cstring>

class OMKSecureInput {
 public:
  // Results of getPassword.
  static constexpr int kOk = 0;
  static constexpr int kMalformed = -1;      // malformed text, unknown type, or type 4
  static constexpr int kKeySetupFailed = 1;  // type 8: the key could not be set up
  static constexpr int kDecryptFailed = 2;   // type 8: decryption, padding or alphabet unusable

  // *plain receives a new NUL-terminated text made with malloc, the password on success and an
  // empty text on failure; the caller wipes and frees it (see omk::PlainPassword). A null or empty
  // secureText gives 0 and an empty text.
  static int getPassword(const char *secureText, unsigned char **plain);
};

namespace omk {

// Owner of a password that OMKSecureInput::getPassword decoded: wiped and freed when it goes.
class PlainPassword {
 public:
  PlainPassword() = default;
  ~PlainPassword() { reset(); }
  PlainPassword(const PlainPassword &) = delete;
  PlainPassword &operator=(const PlainPassword &) = delete;

  // Decodes a secure text; the result is getPassword's.
  int decode(const char *secureText) {
    reset();
    return OMKSecureInput::getPassword(secureText, &text_);
  }
  const char *c_str() const { return text_ == nullptr ? "" : reinterpret_cast<const char *>(text_); }
  std::size_t size() const { return text_ == nullptr ? 0 : std::strlen(c_str()); }
  void reset();

 private:
  unsigned char *text_ = nullptr;
};

}  // namespace omk
