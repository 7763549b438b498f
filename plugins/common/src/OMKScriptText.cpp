#include "OMKScriptText.h"

#include <openssl/crypto.h>

#include <cstring>

namespace omk::script {

void wipe(std::string &text) {
  // Over the whole capacity: bytes of an earlier, longer value may still lie past the end.
  text.resize(text.capacity());
  OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

void CoreTextDeleter::operator()(char *text) const {
  OPENSSL_cleanse(text, std::strlen(text));
  std::free(text);
}

WipedText pageText(const CoreText &text) { return WipedText(text ? std::string_view(text.get()) : std::string_view()); }

}  // namespace omk::script
