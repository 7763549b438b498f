/*
 * Converts UTF-8 text to a BSTR and frees such strings, zeroing the intermediate wide copy and, on
 * release, the BSTR itself. A BSTR made here belongs to the caller.
 */
#include "platform/com_text.h"

#include <new>
#include <string>

#include "platform/text.h"

namespace platform {

BSTR newBstrOfUtf8(std::string_view utf8) {
  std::u16string wide;
  // Stays null if memory runs out, which callers must check.
  BSTR text = nullptr;
  try {
    utf8ToWide(utf8, wide);
    text = ::SysAllocStringLen(reinterpret_cast<const OLECHAR *>(wide.data()), static_cast<UINT>(wide.size()));
  } catch (const std::bad_alloc &) {
    // What was converted is wiped all the same.
  }
  ::SecureZeroMemory(wide.data(), wide.size() * sizeof(char16_t));
  return text;
}

void freeWipedBstr(BSTR text) {
  if (text == nullptr) return;
  ::SecureZeroMemory(text, ::SysStringByteLen(text));
  ::SysFreeString(text);
}

}  // namespace platform
