// Narrow texts of the platform interface are in the ANSI code page, as the "A" calls take them;
// the Windows edition converts them once and calls the wide-character API.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace platform::detail {

// MultiByteToWideChar(CP_ACP); false on bytes the code page does not define.
bool toWide(std::string_view text, std::wstring &out);
// WideCharToMultiByte(CP_ACP); false on characters the code page cannot hold.
bool fromWide(std::wstring_view text, std::string &out);

// A wide text that ends at the first zero of a buffer the API filled.
std::wstring_view bufferText(const wchar_t *buffer, size_t capacity);

// Ascending without regard to ASCII case, ties in byte order: the order in which listings are
// handed out, the same on both editions.
bool lessNoCase(const std::string &a, const std::string &b);

// Closes a kernel handle on destruction.
class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  ~Handle() {
    if (valid()) ::CloseHandle(h_);
  }
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }

 private:
  HANDLE h_;
};

}  // namespace platform::detail
