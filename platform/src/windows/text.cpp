// The ANSI code page of the machine (949 on a Korean Windows) to UTF-16 and back.
#include "platform/text.h"

#include <algorithm>
#include <climits>

#include "wide.h"

namespace platform {
namespace detail {

bool toWide(std::string_view text, std::wstring &out) {
  out.clear();
  if (text.empty()) return true;
  if (text.size() > static_cast<size_t>(INT_MAX)) return false;
  const int size = static_cast<int>(text.size());
  const int n = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (n <= 0) return false;
  std::wstring r(static_cast<size_t>(n), L'\0');
  if (::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), size, r.data(), n) != n) return false;
  out = std::move(r);
  return true;
}

bool fromWide(std::wstring_view text, std::string &out) {
  out.clear();
  if (text.empty()) return true;
  if (text.size() > static_cast<size_t>(INT_MAX)) return false;
  // An unpaired surrogate is no character at all; the code page's default character would hide it.
  for (size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  const int size = static_cast<int>(text.size());
  const UINT codePage = ::GetACP();
  // The UTF-8 code page takes no default-character question.
  BOOL lossy = FALSE;
  BOOL *askLossy = codePage == CP_UTF8 ? nullptr : &lossy;
  const int n = ::WideCharToMultiByte(CP_ACP, 0, text.data(), size, nullptr, 0, nullptr, askLossy);
  if (n <= 0 || lossy) return false;
  std::string r(static_cast<size_t>(n), '\0');
  if (::WideCharToMultiByte(CP_ACP, 0, text.data(), size, r.data(), n, nullptr, askLossy) != n || lossy) return false;
  out = std::move(r);
  return true;
}

std::wstring_view bufferText(const wchar_t *buffer, size_t capacity) {
  size_t n = 0;
  while (n < capacity && buffer[n] != L'\0') ++n;
  return std::wstring_view(buffer, n);
}

bool lessNoCase(const std::string &a, const std::string &b) {
  const auto lower = [](char c) { return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (lower(a[i]) != lower(b[i])) return lower(a[i]) < lower(b[i]);
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

}  // namespace detail

bool ansiToWide(std::string_view ansi, std::u16string &out) {
  out.clear();
  std::wstring wide;
  if (!detail::toWide(ansi, wide)) return false;
  out.assign(wide.begin(), wide.end());
  return true;
}

bool wideToAnsi(std::u16string_view wide, std::string &out) {
  return detail::fromWide(std::wstring_view(reinterpret_cast<const wchar_t *>(wide.data()), wide.size()), out);
}

}  // namespace platform
