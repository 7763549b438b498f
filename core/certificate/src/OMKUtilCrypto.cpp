// The utility cryptography of OMKUtil: hash code, PKCS#12 password, password rules and the random
// authentication code. None of these members writes a log line.


#include <cstring>
#include <string_view>

#include "OMKEdge.h"
#include "OMKErrorCodes.h"
#include "OMKSecureInput.h"
#include "OMKUtil.h"
#include "omk/secret.h"
#include "VortaAcPKI.h"
#include "omk/vlt_bin.h"

namespace {

// Both ends of a transfer derive the PKCS#12 password with these; changing them strands every
// certificate waiting on the relay.
constexpr std::string_view kPkcs12PasswordSalt = "R3lay#7";
constexpr std::string_view kPkcs12PasswordIv = "OmmicaRelayPkcs12PassIV!26";
// AES-128 takes a 16-byte key, so encryptString uses the first half of the 32-byte SHA-256 digest.
constexpr std::size_t kCipherKeySize = 16;

constexpr std::size_t kAuthenticationCodeDigits = 12;

// The character sets are plain ASCII: a letter outside them counts towards the length but not as a
// letter.
constexpr std::string_view kDigits = "1234567890";
constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kSpecials = "~!@#$%^&*()_+-={}[];:,.<>/?";
constexpr std::string_view kWhitespace = " \t\n\v\f\r";

// Must be tested before the bits below: -1 has all bits set and would otherwise demand nine
// characters and all three kinds.
constexpr int kNoRule = -1;
// The low bits choose the minimum length and the high ones the required kinds. If both length bits
// are set, 9 wins.
constexpr int kMinimum9 = 0x01;
constexpr int kMinimum8 = 0x02;
constexpr int kNeedDigit = 0x10;
constexpr int kNeedLetter = 0x20;
constexpr int kNeedSpecial = 0x40;

bool containsAnyOf(std::string_view text, std::string_view set) { return text.find_first_of(set) != std::string_view::npos; }

int setBytes(VLT_BIN *bin, std::string_view bytes) {
  return VLT_BIN_Set(bin, reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<uint32_t>(bytes.size()));
}

// Authentication codes arrive by value: their copies are wiped when the call ends.
struct WipeOnExit {
  explicit WipeOnExit(std::string &text) : text(text) {}
  ~WipeOnExit() { VLT_Memory_Wipe(text.data(), text.size()); }
  std::string &text;
};

}  // namespace

// SHA-256 of the text's bytes, without a terminator. Only this call's copy is wiped; the caller's
// string remains the caller's concern.
int OMKUtil::makeHashCode(std::string text, VLT_BIN *out) {
  return omkEdge("OMKUtil::makeHashCode", 0, [&]() -> int {
    const WipeOnExit wipeText(text);
    omk::ScopedBin in;
    int status = setBytes(in.get(), text);
    if (status == 0) status = VLT_CSP_Hash(out, in.get(), VLT_HASH_SHA256);
    if (status != 0) setError(m_errorState, status);
    return status;
  });
}

// AES-128-CBC over the text, keyed from the SHA-256 of text plus salt. Nothing random goes in, so
// the same code gives the same bytes at both ends. The output is binary: a 12-character code is
// padded to one 16-byte block, which makes 32 hex digits in makePKCS12PasswordText.
int OMKUtil::encryptString(std::string text, std::string *out) {
  return omkEdge("OMKUtil::encryptString", 0, [&]() -> int {
    const WipeOnExit wipeText(text);
    if (out == nullptr) {
      setError(m_errorState, OMK_ERR_INVALID_PARAMETER);
      return OMK_ERR_INVALID_PARAMETER;
    }
    omk::ScopedBin digest;
    {
      std::string salted;
      const WipeOnExit wipeSalted(salted);
      salted.reserve(text.size() + kPkcs12PasswordSalt.size());  // one buffer, wiped at the end
      salted.append(text).append(kPkcs12PasswordSalt);
      // The length test guards the 16-byte read from the digest below. The error set here replaces
      // the one makeHashCode recorded.
      if (makeHashCode(salted, digest.get()) != 0 || digest->length < kCipherKeySize) {
        setError(m_errorState, OMK_ERR_UPLOAD_MAKE_HASHCODE);
        return OMK_ERR_UPLOAD_MAKE_HASHCODE;
      }
    }
    omk::ScopedBin plain;
    omk::ScopedBin key;
    omk::ScopedBin iv;
    omk::ScopedBin cipher;
    int status = setBytes(plain.get(), text);
    if (status == 0) status = VLT_BIN_Set(key.get(), digest->value, kCipherKeySize);
    if (status == 0) status = setBytes(iv.get(), kPkcs12PasswordIv);
    // param points at iv without owning it, so iv has to stay alive through the encryption.
    if (status == 0) {
      const VLT_CSP_PARAM param{VLT_SYM_MODE_CBC, iv.get(), VLT_SYM_PAD_PKCS7};
      status = VLT_CSP_Encrypt(cipher.get(), plain.get(), key.get(), VLT_SYM_AES128, &param);
    }
    if (status != 0) {
      setError(m_errorState, status);
      return status;
    }
    const auto bytes = cipher.bytes();
    // Assigned with an explicit size because the cipher bytes may include zeros. A failed call
    // leaves *out unchanged.
    out->assign(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    return 0;
  });
}

// Flags of 0 mean the strictest rule: ten characters with digit, letter and special. Flags of 0x32
// mean eight characters with digit and letter, so "abc12345" passes. A null password is treated as
// empty and fails unless flags is -1. Length is counted in bytes.
bool OMKUtil::checkPasswordFormat(const char *password, int flags) {
  if (flags == kNoRule) return true;
  const std::string_view text = password == nullptr ? std::string_view() : std::string_view(password);

  std::size_t minimum = 10;
  bool needDigit = true, needLetter = true, needSpecial = true;
  if (flags != 0) {
    minimum = (flags & kMinimum9) ? 9 : (flags & kMinimum8) ? 8 : 10;
    needDigit = flags & kNeedDigit;
    needLetter = flags & kNeedLetter;
    needSpecial = flags & kNeedSpecial;
  }
  // A blank or other whitespace counts as a special character.
  const bool hasSpecial = containsAnyOf(text, kSpecials) || containsAnyOf(text, kWhitespace);
  const bool hasDigit = containsAnyOf(text, kDigits);
  const bool hasLetter = containsAnyOf(text, kLetters);
  if ((needSpecial && !hasSpecial) || (needDigit && !hasDigit) || (needLetter && !hasLetter)) return false;
  return text.size() >= minimum;
}

// Decodes the first input and, when second is not null, requires both to hold the same password.
// Decoding failures return their own code, before any comparison or format check.
int OMKUtil::checkPasswordWithSecureInput(const char *first, const char *second, bool checkFormat, int flags) {
  return omkEdge("OMKUtil::checkPasswordWithSecureInput", 0, [&]() -> int {
    omk::PlainPassword firstPassword;
    int status = firstPassword.decode(first);
    if (status != 0) return status;
    if (second != nullptr) {
      omk::PlainPassword secondPassword;
      status = secondPassword.decode(second);
      if (status != 0) return status;
      // Sizes are compared first so that the byte comparison never runs past the shorter password.
      if (firstPassword.size() != secondPassword.size() ||
          !VLT_Memory_Equal(firstPassword.c_str(), secondPassword.c_str(), firstPassword.size())) {
        setError(m_errorState, OMK_ERR_PASSWORD_NOT_EQUAL);
        return OMK_ERR_PASSWORD_NOT_EQUAL;
      }
    }
    // Checking the first password is enough: a second one, if given, has been found equal by now.
    if (checkFormat && !checkPasswordFormat(firstPassword.c_str(), flags)) {
      setError(m_errorState, OMK_ERR_PASSWORD_FORMAT);
      return OMK_ERR_PASSWORD_FORMAT;
    }
    return 0;
  });
}

int OMKUtil::makeRandomAuthenticationCode(std::string *out) {
  return omkEdge("OMKUtil::makeRandomAuthenticationCode", -1, [&]() -> int {
    if (out == nullptr) return -1;
    omk::ScopedBin random;
    // The exact length matters: the loop below writes one character per random byte into a string
    // of 12, so more bytes would run past its end.
    if (VLT_CSP_GenerateRandom(random.get(), kAuthenticationCodeDigits) != 0 ||
        random->length != kAuthenticationCodeDigits) {
      return -1;
    }
    // Written straight into the caller's text: a local copy of the code would stay behind unwiped.
    // byte % 10: the digits 0 to 5 come a little more often than 6 to 9.
    out->assign(kAuthenticationCodeDigits, '0');
    size_t i = 0;
    // Each byte gives one digit, for example 137 gives '7'. Leading zeros are kept because the
    // code is text, not a number.
    for (unsigned char b : random.bytes()) (*out)[i++] = static_cast<char>('0' + b % 10);
    return 0;
  });
}
