#include "OMKScriptText.h"

#include <cstring>

#include "VortaAcIO.h"

namespace omk::script {

void wipe(std::string &text) {
  // Over the whole capacity: bytes of an earlier, longer value may still lie past the end.
  text.resize(text.capacity());
  VLT_Memory_Wipe(text.data(), text.size());
  text.clear();
}

void CoreTextDeleter::operator()(char *text) const {
  VLT_Memory_Wipe(text, std::strlen(text));
  std::free(text);
}

WipedText pageText(const CoreText &text) { return WipedText(text ? std::string_view(text.get()) : std::string_view()); }

}  // namespace omk::script
