#include "platform/com_text.h"

#include <string>

#include "platform/text.h"

namespace platform {

BSTR newBstrOfUtf8(std::string_view utf8) {
  std::u16string wide;
  utf8ToWide(utf8, wide);
  BSTR text = ::SysAllocStringLen(reinterpret_cast<const OLECHAR *>(wide.data()), static_cast<UINT>(wide.size()));
  ::SecureZeroMemory(wide.data(), wide.size() * sizeof(char16_t));
  return text;
}

void freeWipedBstr(BSTR text) {
  if (text == nullptr) return;
  ::SecureZeroMemory(text, ::SysStringByteLen(text));
  ::SysFreeString(text);
}

}  // namespace platform
