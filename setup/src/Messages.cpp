/*
 * Supplies the installer's texts as UTF-16 and shows them in message boxes. A string table entry
 * passes through loadText, which fills in the name, while paths pass through widen.
 */
#include "Messages.h"

#include "Product.h"

namespace omk::setup {

namespace {
constexpr std::wstring_view kPlaceholder = L"<%_to_be_replace_%>";
constexpr wchar_t kCaption[] = L"Ommica Install";
}  // namespace

std::wstring loadText(UINT id, std::wstring_view name) {
  // With a zero length, LoadStringW hands out a pointer to the resource itself, so no text is cut.
  const wchar_t *resource = nullptr;
  const int length = LoadStringW(GetModuleHandleW(nullptr), id, reinterpret_cast<wchar_t *>(&resource), 0);
  // A missing entry gives an empty text, not an error.
  if (length <= 0 || resource == nullptr) return {};
  std::wstring text(resource, static_cast<size_t>(length));
  // The search resumes behind the inserted name, so a name containing the placeholder cannot loop:
  // a 6-character name put in at 5 continues at 11.
  for (size_t at = text.find(kPlaceholder); at != std::wstring::npos; at = text.find(kPlaceholder, at + name.size())) {
    text.replace(at, kPlaceholder.size(), name);
  }
  return text;
}

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // The first call just measures; as the size is passed explicitly, no terminator is counted.
  const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), length);
  return wide;
}

int showMessage(const std::wstring &text, UINT buttons) {
  return MessageBoxW(nullptr, text.c_str(), kCaption, buttons | MB_SYSTEMMODAL);
}

int showMessage(UINT id, UINT buttons) { return showMessage(loadText(id, kProductNameW), buttons); }

}  // namespace omk::setup
