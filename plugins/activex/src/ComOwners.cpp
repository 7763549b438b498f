/*
 * Copies wide text into a BSTR, and BSTR text into UTF-8 by way of a plain string that is wiped
 * afterwards.
 */
#include "ComOwners.h"

#include "platform/text.h"

namespace omkax {

Bstr::Bstr(std::wstring_view text) : b_(::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}

omk::script::WipedText utf8Of(BSTR text) {
  if (text == nullptr) return {};
  std::string out;
  platform::wideToUtf8(std::u16string_view(reinterpret_cast<const char16_t *>(text), ::SysStringLen(text)), out);
  omk::script::WipedText owned(out);
  omk::script::wipe(out);
  return owned;
}

}  // namespace omkax
