#include "ComOwners.h"

#include "platform/text.h"

namespace omkax {

void freeWipedBstr(BSTR text) {
  if (text == nullptr) return;
  ::SecureZeroMemory(text, ::SysStringByteLen(text));
  ::SysFreeString(text);
}

Bstr::Bstr(std::wstring_view text) : b_(::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}

omk::script::WipedText utf8Of(BSTR text) {
  if (text == nullptr) return {};
  std::string out;
  platform::wideToUtf8(std::u16string_view(reinterpret_cast<const char16_t *>(text), ::SysStringLen(text)), out);
  omk::script::WipedText owned(out);
  omk::script::wipe(out);
  return owned;
}

BSTR bstrOfUtf8(std::string_view text) {
  std::u16string wide;
  platform::utf8ToWide(text, wide);
  BSTR out = ::SysAllocStringLen(reinterpret_cast<const wchar_t *>(wide.data()), static_cast<UINT>(wide.size()));
  ::SecureZeroMemory(wide.data(), wide.size() * sizeof(char16_t));
  return out;
}

}  // namespace omkax
