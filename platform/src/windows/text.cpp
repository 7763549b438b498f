// The ANSI code page of the machine (949 on a Korean Windows) to UTF-16 and back.
#include "platform/text.h"

#include <algorithm>
#include <climits>

#include "wide.h"

namespace platform {
namespace detail {

namespace {

// Converts in two passes, the first to count and the second to fill. An empty text is answered
// before the API call, which rejects a length of 0. On failure out stays empty, since the result
// is built in r and moved only at the end.
bool toWideIn(UINT codePage, std::string_view text, std::wstring &out) {
  out.clear();
  if (text.empty()) return true;
  if (text.size() > static_cast<size_t>(INT_MAX)) return false;
  const int size = static_cast<int>(text.size());
  const int n = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (n <= 0) return false;
  std::wstring r(static_cast<size_t>(n), L'\0');
  if (::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, r.data(), n) != n) return false;
  out = std::move(r);
  return true;
}

// An unpaired surrogate is no character at all; a code page's default character would hide it.
bool pairedSurrogates(std::wstring_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      // A high surrogate needs a low one right after it: D83D DE00 passes and both units are
      // skipped, while D83D at the end or before a letter fails.
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

bool fromWideIn(UINT codePage, std::wstring_view text, std::string &out) {
  out.clear();
  if (text.empty()) return true;
  if (text.size() > static_cast<size_t>(INT_MAX) || !pairedSurrogates(text)) return false;
  const int size = static_cast<int>(text.size());
  // UTF-8 takes no default-character question; any other code page says whether it had to use one.
  const bool utf8 = codePage == CP_UTF8 || (codePage == CP_ACP && ::GetACP() == CP_UTF8);
  BOOL lossy = FALSE;
  // The API fails for UTF-8 when given this pointer, so only other code pages are asked. There a
  // character replaced by the default one sets lossy, and the conversion is refused.
  BOOL *askLossy = utf8 ? nullptr : &lossy;
  const int n = ::WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, nullptr, askLossy);
  if (n <= 0 || lossy) return false;
  std::string r(static_cast<size_t>(n), '\0');
  if (::WideCharToMultiByte(codePage, 0, text.data(), size, r.data(), n, nullptr, askLossy) != n || lossy) return false;
  out = std::move(r);
  return true;
}

// wchar_t and char16_t are both 16 bits on Windows. The view borrows the caller's characters and
// copies nothing.
std::wstring_view wideView(std::u16string_view text) {
  return std::wstring_view(reinterpret_cast<const wchar_t *>(text.data()), text.size());
}

}  // namespace

bool toWide(std::string_view text, std::wstring &out) { return toWideIn(CP_ACP, text, out); }

bool fromWide(std::wstring_view text, std::string &out) { return fromWideIn(CP_ACP, text, out); }

// Stops at capacity when the buffer holds no zero; the view points into the buffer and is valid
// only as long as the buffer is.
std::wstring_view bufferText(const wchar_t *buffer, size_t capacity) {
  size_t n = 0;
  while (n < capacity && buffer[n] != L'\0') ++n;
  return std::wstring_view(buffer, n);
}

bool lessNoCase(const std::string &a, const std::string &b) {
  // The unsigned result sorts bytes from 0x80 up after ASCII, where a signed char would put them
  // first.
  const auto lower = [](char c) { return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (lower(a[i]) != lower(b[i])) return lower(a[i]) < lower(b[i]);
  }
  if (a.size() != b.size()) return a.size() < b.size();
  // Texts that differ only in case still need a fixed order: "A" (0x41) comes before "a" (0x61).
  return a < b;
}

}  // namespace detail

namespace {

bool toU16(UINT codePage, std::string_view text, std::u16string &out) {
  out.clear();
  std::wstring wide;
  if (!detail::toWideIn(codePage, text, wide)) return false;
  out.assign(wide.begin(), wide.end());
  return true;
}

}  // namespace

bool ansiToWide(std::string_view ansi, std::u16string &out) { return toU16(CP_ACP, ansi, out); }

bool wideToAnsi(std::u16string_view wide, std::string &out) {
  return detail::fromWideIn(CP_ACP, detail::wideView(wide), out);
}

bool utf8ToWide(std::string_view utf8, std::u16string &out) { return toU16(CP_UTF8, utf8, out); }

bool wideToUtf8(std::u16string_view wide, std::string &out) {
  return detail::fromWideIn(CP_UTF8, detail::wideView(wide), out);
}

}  // namespace platform
