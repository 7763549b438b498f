// An ElevatedObject called through IDispatch::Invoke; the type library marshals the call into the
// process that hosts the object.
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/com_object.h"
#include "platform/com_text.h"

namespace platform {
namespace {

// A call's arguments as VARIANTs, in the reverse order dispatch wants; the BSTRs made for the texts
// are wiped when it goes.
class DispatchArguments {
 public:
  explicit DispatchArguments(std::span<const ElevatedObject::Argument> arguments) : variants_(arguments.size()) {
    for (size_t i = 0; i < arguments.size(); ++i) {
      // The first argument goes to the last slot: of three, index 0 lands in slot 2.
      VARIANT &variant = variants_[arguments.size() - 1 - i];
      ::VariantInit(&variant);
      if (const auto *number = std::get_if<int32_t>(&arguments[i])) {
        V_VT(&variant) = VT_I4;
        V_I4(&variant) = *number;
        continue;
      }
      BSTR text = newBstrOfUtf8(std::get<std::string_view>(arguments[i]));
      // The slot stays VT_EMPTY, so the destructor passes over it. The loop goes on so that the
      // remaining slots are still filled, and complete() reports the failure.
      if (text == nullptr) {
        complete_ = false;
        continue;
      }
      V_VT(&variant) = VT_BSTR;
      V_BSTR(&variant) = text;
    }
  }
  ~DispatchArguments() {
    for (VARIANT &variant : variants_) {
      // Frees through freeWipedBstr because VariantClear would release the string without zeroing
      // it.
      if (V_VT(&variant) == VT_BSTR) freeWipedBstr(std::exchange(V_BSTR(&variant), nullptr));
      V_VT(&variant) = VT_EMPTY;
    }
  }
  // A copy would hold the same BSTR pointers and free them twice.
  DispatchArguments(const DispatchArguments &) = delete;
  DispatchArguments &operator=(const DispatchArguments &) = delete;

  // False when a text could not be made.
  bool complete() const { return complete_; }
  // The structure points into variants_, so this object must outlive the Invoke call that uses it.
  // There are no named arguments, hence the null and the 0.
  DISPPARAMS parameters() { return {variants_.data(), nullptr, static_cast<UINT>(variants_.size()), 0}; }

 private:
  std::vector<VARIANT> variants_;
  bool complete_ = true;
};

// Holds one reference to the dispatch object and, if ownsCom_ is set, one COM initialisation of
// the thread. It must then be destroyed on that same thread.
class DispatchObject final : public ElevatedObject {
 public:
  DispatchObject(IDispatch *object, bool ownsCom) : object_(object), ownsCom_(ownsCom) {}
  ~DispatchObject() override {
    // The reference goes first: the object may be a proxy that needs COM to be still running.
    object_->Release();
    if (ownsCom_) ::CoUninitialize();
  }
  DispatchObject(const DispatchObject &) = delete;
  DispatchObject &operator=(const DispatchObject &) = delete;

  std::optional<int32_t> call(int32_t dispatchId, std::span<const Argument> arguments) override {
    try {
      // Running out of memory is reported like any failed call, as an empty optional.
      return invoke(dispatchId, arguments);
    } catch (const std::bad_alloc &) {
      return std::nullopt;
    }
  }

 private:
  std::optional<int32_t> invoke(int32_t dispatchId, std::span<const Argument> arguments) {
    DispatchArguments made(arguments);
    // Checked before Invoke, so the object never receives a call with an argument missing.
    if (!made.complete()) return std::nullopt;
    DISPPARAMS parameters = made.parameters();
    VARIANT result;
    ::VariantInit(&result);
    const HRESULT hr = object_->Invoke(static_cast<DISPID>(dispatchId), IID_NULL, LOCALE_USER_DEFAULT,
                                       DISPATCH_METHOD, &parameters, &result, nullptr, nullptr);
    std::optional<int32_t> answer;
    // The result is converted in place to a 32-bit integer; one that cannot be converted counts as
    // a failed call, although the method has run by then.
    if (SUCCEEDED(hr) && SUCCEEDED(::VariantChangeType(&result, &result, 0, VT_I4))) answer = V_I4(&result);
    ::VariantClear(&result);
    return answer;
  }

  IDispatch *object_;
  bool ownsCom_;
};

}  // namespace

// Takes over the reference and the COM initialisation whatever the outcome; the caller must
// release neither, even when null comes back.
std::unique_ptr<ElevatedObject> elevatedObjectOf(IDispatch *object, bool ownsCom) {
  if (object != nullptr) {
    try {
      return std::make_unique<DispatchObject>(object, ownsCom);
    } catch (const std::bad_alloc &) {
      // The allocation failed before any DispatchObject existed, so its destructor will not do
      // this. COM is given up below, after the release.
      object->Release();
    }
  }
  if (ownsCom) ::CoUninitialize();
  return nullptr;
}

}  // namespace platform
