// Owners of COM resources: interface pointers, BSTRs and VARIANTs, released when they go. A BSTR may
// hold a password or a code, so its characters are wiped before it is freed.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <string>
#include <string_view>
#include <utility>

#include "OMKScriptText.h"
#include "platform/com_text.h"

namespace omkax {

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(T *p) : p_(p) {  // NOLINT: takes a new reference
    if (p_ != nullptr) p_->AddRef();
  }
  ComPtr(const ComPtr &other) : ComPtr(other.p_) {}
  ComPtr(ComPtr &&other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr &operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() { reset(); }

  void reset() {
    if (T *p = std::exchange(p_, nullptr)) p->Release();
  }
  T *get() const { return p_; }
  T *operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For a call that hands out a reference: the previous one is released first.
  T **put() {
    reset();
    return &p_;
  }
  void **putVoid() { return reinterpret_cast<void **>(put()); }
  // Gives the reference to a caller's out parameter.
  T *detach() { return std::exchange(p_, nullptr); }

  template <class U>
  ComPtr<U> query() const {
    ComPtr<U> out;
    if (p_ != nullptr) p_->QueryInterface(__uuidof(U), out.putVoid());
    return out;
  }

 private:
  T *p_ = nullptr;
};

using platform::freeWipedBstr;

class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::wstring_view text);
  ~Bstr() { freeWipedBstr(b_); }
  Bstr(Bstr &&other) noexcept : b_(std::exchange(other.b_, nullptr)) {}
  Bstr &operator=(Bstr &&other) noexcept {
    std::swap(b_, other.b_);
    return *this;
  }
  Bstr(const Bstr &) = delete;
  Bstr &operator=(const Bstr &) = delete;

  BSTR get() const { return b_; }
  BSTR *put() {
    freeWipedBstr(std::exchange(b_, nullptr));
    return &b_;
  }
  BSTR detach() { return std::exchange(b_, nullptr); }

 private:
  BSTR b_ = nullptr;
};

class Variant {
 public:
  Variant() { ::VariantInit(&v_); }
  ~Variant() { ::VariantClear(&v_); }
  Variant(const Variant &) = delete;
  Variant &operator=(const Variant &) = delete;
  VARIANT *get() { return &v_; }

 private:
  VARIANT v_;
};

// A BSTR (null: the empty text) in UTF-8 over its whole length; empty when it holds an unpaired
// surrogate.
omk::script::WipedText utf8Of(BSTR text);
// A new BSTR of a UTF-8 text; null when out of memory.
inline BSTR bstrOfUtf8(std::string_view text) { return platform::newBstrOfUtf8(text); }

}  // namespace omkax
