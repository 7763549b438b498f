// Feeds arbitrary secure texts to the decoder; the text is cut at its first zero byte, as a C
// string from the page would be. Texts that start with "8$" are common enough to reach the
// keypad payload parser and its cipher.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "OMKSecureInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  unsigned char *plain = nullptr;
  OMKSecureInput::getPassword(text.c_str(), &plain);
  if (plain == nullptr) std::abort();  // the out text is always set
  std::free(plain);
  return 0;
}
