/*
 * Decodes secure input of the form "type$payload" into a plain password. decode() splits the text
 * at the dollar sign and picks a decoder by type: type 0 carries the password as it is, and type 8
 * is decrypted and descrambled with the keypad functions. getPassword wraps this and returns a
 * malloc'd text, while omk::PlainPassword::reset wipes and frees the text it holds.
 */
#include "OMKSecureInput.h"


#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "KeypadCipher.h"
#include "OMKLogger.h"
#include "ScrambleTable.h"
#include "SecureText.h"
#include "omk/secret.h"

namespace {

constexpr const char *kMethod = "OMKSecureInput::getPassword";

// Each failure names its step in the FATAL line, in place of a source line.
constexpr int kMarkerNoPayload = 47;
// Type 4 is recognised but refused, and its own marker tells it from an unknown type in the log.
constexpr int kMarkerKeypadCore = 86;
constexpr int kMarkerUnknownType = 59;
constexpr int kMarkerBadKeypadPayload = 103;
constexpr int kMarkerDecrypt = 124;

constexpr int kTypePlain = 0;
constexpr int kTypeKeypadCore = 4;
constexpr int kTypeKeypad = 8;

// The marker goes only to the log; the caller sees kMalformed whichever step failed.
int failWithMarker(int marker) {
  logMessage(__FILE__, kMethod, marker, OMK_LOG_FATAL, "[%d][%s]", marker, "KKK");
  return OMKSecureInput::kMalformed;
}

// A type made of decimal digits only; anything else is an unknown type.
bool parseType(std::string_view text, int &type) {
  if (text.empty()) return false;
  // from_chars stops at the first character that is no digit, so "8x" fails the end check, and a
  // number too large for int sets the error.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), type);
  return error == std::errc() && end == text.data() + text.size() && type >= 0;
}

// The password of a type-8 payload, or the failure's result.
int decodeKeypadText(std::string_view payload, omk::SecretBytes &password) {
  omk::keypad::Type8Payload parts;
  if (!omk::keypad::parseType8(payload, parts)) return failWithMarker(kMarkerBadKeypadPayload);

  omk::SecretBytes alphabet;
  int result = omk::keypad::decryptAlphabet(parts.seed, parts.iv, parts.ciphertext, alphabet);
  // A shorter alphabet leaves scrambled indexes without a character: the text is unusable.
  if (result == omk::keypad::kDecryptOk && alphabet.size() < omk::keypad::kAlphabetSize) {
    result = omk::keypad::kDecryptFailed;
  }
  // Here the decryption's own code is returned, so callers can see results other than kMalformed.
  if (result != omk::keypad::kDecryptOk) {
    logMessage(__FILE__, kMethod, kMarkerDecrypt, OMK_LOG_FATAL, "[%d][%s]", result, "KKK aResult");
    return result;
  }
  omk::keypad::descramble(parts.scrambled, alphabet);
  // descramble writes a zero at the first character it cannot map. Cutting there keeps the
  // undecoded rest out of the password.
  const auto end = std::find(parts.scrambled.begin(), parts.scrambled.end(), 0);
  password.assign(parts.scrambled.begin(), end);
  return OMKSecureInput::kOk;
}

int decode(std::string_view text, omk::SecretBytes &password) {
  // Only the first dollar sign separates: "0$ab$c" is type 0 with the payload "ab$c".
  const std::size_t dollar = text.find('$');
  const std::size_t typeLength = dollar == std::string_view::npos ? text.size() : dollar;
  // Catches both a missing dollar sign, where typeLength is the whole size, and an empty payload
  // such as "8$". The substr below relies on it, as dollar could otherwise be npos.
  if (text.size() <= typeLength + 1) return failWithMarker(kMarkerNoPayload);
  const std::string_view payload = text.substr(dollar + 1);

  int type = -1;
  if (!parseType(text.substr(0, typeLength), type)) return failWithMarker(kMarkerUnknownType);
  switch (type) {
    case kTypePlain:
      password.assign(payload.begin(), payload.end());
      return OMKSecureInput::kOk;
    case kTypeKeypadCore:
      return failWithMarker(kMarkerKeypadCore);
    case kTypeKeypad:
      return decodeKeypadText(payload, password);
    default:
      return failWithMarker(kMarkerUnknownType);
  }
}

// A new malloc'd copy; null only when memory runs out.
unsigned char *newText(const omk::SecretBytes &bytes) {
  auto *text = static_cast<unsigned char *>(std::malloc(bytes.size() + 1));
  if (text == nullptr) return nullptr;
  std::copy(bytes.begin(), bytes.end(), text);
  text[bytes.size()] = 0;
  return text;
}

}  // namespace

// When plain is not null, *plain receives a new text that the caller must free, even on failure.
// Null or empty input is no error and gives an empty password.
int OMKSecureInput::getPassword(const char *secureText, unsigned char **plain) {
  MethodTrace trace(__FILE__, kMethod, __LINE__);
  if (plain == nullptr) return kMalformed;

  omk::SecretBytes password;
  int result = kOk;
  if (secureText != nullptr && secureText[0] != '\0') {
    // Work on a copy that is wiped when it goes.
    const omk::SecretBytes work(secureText, secureText + std::strlen(secureText));
    result = decode(std::string_view(reinterpret_cast<const char *>(work.data()), work.size()), password);
  }
  // A failed decode hands out an empty text, never a partial password.
  if (result != kOk) password.clear();
  *plain = newText(password);
  if (*plain == nullptr) return kMalformed;
  return result;
}

void omk::PlainPassword::reset() {
  if (text_ == nullptr) return;
  // The wipe must come before free, and strlen reaches the whole password because decoded text
  // holds no zero byte. Clearing the pointer makes a second call harmless.
  VLT_Memory_Wipe(text_, std::strlen(reinterpret_cast<const char *>(text_)));
  std::free(text_);
  text_ = nullptr;
}
