/*
 * Calls saveCertificate on a control through IDispatch and turns every failure on the way into -1.
 * The four texts become BSTRs that live in a local array for the length of the call, and the
 * argument variants only borrow them. The array's destructors then wipe and free them on each
 * return path.
 */
#include "OMKComElevatedControl.h"

#include <array>
#include <iterator>
#include <string>
#include <string_view>

#include "OMKComText.h"
#include "OMKScriptMethods.h"

namespace omk::script {
namespace {

// A BSTR of a UTF-8 text (null: the empty text), its characters wiped when it goes: the texts are
// a private key among others.
class WipedBstr {
 public:
  explicit WipedBstr(const char *utf8)
      : text_(newBstrOfUtf8(utf8 != nullptr ? std::string_view(utf8) : std::string_view())) {}
  ~WipedBstr() { freeWipedBstr(text_); }
  WipedBstr(const WipedBstr &) = delete;
  WipedBstr &operator=(const WipedBstr &) = delete;
  BSTR get() const { return text_; }

 private:
  BSTR text_ = nullptr;
};

}  // namespace

ComElevatedControl::~ComElevatedControl() {
  if (control_ != nullptr) control_->Release();
  if (ownsCom_) ::CoUninitialize();
}

int ComElevatedControl::saveCertificate(int media, const char *certificateHex, const char *keyHex,
                                        const char *kmCertificateHex, const char *kmKeyHex) {
  const WipedBstr texts[] = {WipedBstr(certificateHex), WipedBstr(keyHex), WipedBstr(kmCertificateHex),
                             WipedBstr(kmKeyHex)};
  // One missing BSTR stops the call before the control is reached.
  for (const WipedBstr &text : texts) {
    if (text.get() == nullptr) return -1;
  }
  // Dispatch arguments run from the last to the first.
  std::array<VARIANT, 5> arguments{};
  for (size_t i = 0; i < std::size(texts); ++i) {
    // With four texts, i = 0 (the certificate) lands in slot 3 and i = 3 in slot 0, which leaves
    // slot 4 for media, the first parameter. These variants are never cleared, because texts frees
    // the strings.
    V_VT(&arguments[3 - i]) = VT_BSTR;
    V_BSTR(&arguments[3 - i]) = texts[i].get();
  }
  V_VT(&arguments[4]) = VT_I4;
  V_I4(&arguments[4]) = media;
  DISPPARAMS parameters = {arguments.data(), nullptr, static_cast<UINT>(arguments.size()), 0};
  VARIANT result;
  ::VariantInit(&result);
  const HRESULT hr = control_->Invoke(static_cast<DISPID>(MethodId::kSaveCertificate), IID_NULL, LOCALE_USER_DEFAULT,
                                      DISPATCH_METHOD, &parameters, &result, nullptr, nullptr);
  int answer = -1;
  // The answer stays -1 unless both the call and the conversion to a 32-bit integer succeed.
  if (SUCCEEDED(hr) && SUCCEEDED(::VariantChangeType(&result, &result, 0, VT_I4))) answer = V_I4(&result);
  ::VariantClear(&result);
  return answer;
}

}  // namespace omk::script
