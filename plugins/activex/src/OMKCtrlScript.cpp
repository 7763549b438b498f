// The script surface: IDispatch through the type library, and IOMKCtrl over the method table of
// the host, which converts the arguments and runs each method as every other host does.
#include <algorithm>
#include <vector>

#include "Module.h"
#include "OMKCtrl.h"

namespace omkax {

using omk::script::Argument;
using omk::script::MethodId;

namespace {

// Both arguments are owned by the caller; the text argument keeps the converted bytes alive.
class TextArgument {
 public:
  // The conversion to UTF-8 happens once, here. The operator below only gives out a view of the
  // result, so the object must outlive every use of that Argument.
  explicit TextArgument(BSTR text) : text_(utf8Of(text)) {}
  // Left implicit so that a TextArgument can stand directly in a braced list of Argument. The
  // temporary lives to the end of the full expression, which covers the whole call to the host in
  // the methods below.
  operator Argument() const { return Argument::ofText(text_.view()); }

 private:
  omk::script::WipedText text_;
};

}  // namespace

// The type library is loaded from the path modulePath returns. GetTypeInfo asks it for the
// dispatch interface and GetClassInfo for the class, and the caller owns the reference it gets.
HRESULT COMKCtrl::typeInfo(REFGUID guid, ITypeInfo **out) {
  ComPtr<ITypeLib> library;
  const std::wstring path = modulePath();
  if (path.empty()) return E_UNEXPECTED;
  // REGKIND_NONE loads the library without registering it, so asking for type information never
  // writes to the registry.
  if (HRESULT hr = ::LoadTypeLibEx(path.c_str(), REGKIND_NONE, library.put()); FAILED(hr)) return hr;
  return library->GetTypeInfoOfGuid(guid, out);
}

STDMETHODIMP COMKCtrl::GetTypeInfoCount(UINT *count) {
  if (count == nullptr) return E_POINTER;
  *count = 1;
  return S_OK;
}

STDMETHODIMP COMKCtrl::GetTypeInfo(UINT index, LCID, ITypeInfo **out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // GetTypeInfoCount reports one description, so zero is the only valid index.
  if (index != 0) return DISP_E_BADINDEX;
  // The description is loaded once and kept, because each GetIDsOfNames and Invoke comes through
  // here. A failed load leaves nothing cached, so the next call tries again.
  if (!dispatchInfo_) {
    if (HRESULT hr = typeInfo(__uuidof(IOMKCtrl), dispatchInfo_.put()); FAILED(hr)) return hr;
  }
  *out = ComPtr<ITypeInfo>(dispatchInfo_).detach();
  return S_OK;
}

// Names are resolved by the type library, so the DISPIDs a script gets are the ones declared there
// and no table of names is needed here.
STDMETHODIMP COMKCtrl::GetIDsOfNames(REFIID, LPOLESTR *names, UINT count, LCID locale, DISPID *ids) {
  ComPtr<ITypeInfo> info;
  if (HRESULT hr = GetTypeInfo(0, locale, info.put()); FAILED(hr)) return hr;
  return info->GetIDsOfNames(names, count, ids);
}

STDMETHODIMP COMKCtrl::Invoke(DISPID id, REFIID, LCID locale, WORD flags, DISPPARAMS *params, VARIANT *result,
                              EXCEPINFO *exception, UINT *argumentError) {
  ComPtr<ITypeInfo> info;
  if (HRESULT hr = GetTypeInfo(0, locale, info.put()); FAILED(hr)) return hr;
  // The type information calls through the vtable of the interface it describes. The pointer must
  // therefore be the IOMKCtrl base exactly, since another base of this class would lead to the
  // wrong slots. From here a script's call lands in one of the methods below.
  return info->Invoke(static_cast<IOMKCtrl *>(this), id, flags, params, result, exception, argumentError);
}

// Looks the method up by id and hands its row, with the arguments copied into a vector, to the
// host. The arguments carry no names, so only their order says which is which.
omk::script::Result COMKCtrl::run(MethodId id, std::initializer_list<Argument> arguments) {
  const auto table = omk::script::methodTable();
  const auto method = std::find_if(table.begin(), table.end(), [id](const auto &m) { return m.id == id; });
  // The iterator is used without a test for the end, so each id passed to run must have a row in
  // the method table.
  return host_->invoke(*method, std::vector<Argument>(arguments));
}

// Common path of the methods that return a number. A null out pointer is the only case that fails
// the COM call; an exception gives -1 with S_OK, so a script sees an ordinary return value and not
// a thrown error.
HRESULT COMKCtrl::integerResult(MethodId id, std::initializer_list<Argument> arguments, INT *out) {
  if (out == nullptr) return E_POINTER;
  try {
    *out = run(id, arguments).number;
  } catch (...) {
    *out = -1;
  }
  return S_OK;
}

// The counterpart for text: the host's UTF-8 becomes a BSTR that the caller must free. An
// exception gives an empty string with S_OK, which a script cannot tell from an empty answer.
HRESULT COMKCtrl::textResult(MethodId id, std::initializer_list<Argument> arguments, BSTR *out) {
  if (out == nullptr) return E_POINTER;
  try {
    *out = bstrOfUtf8(run(id, arguments).text.view());
  } catch (...) {
    *out = ::SysAllocString(L"");
  }
  return S_OK;
}

STDMETHODIMP COMKCtrl::OMKPCDownload(BSTR pURL, INT *pResult) {
  // Each wrapper below follows this pattern: wrap the BSTRs, list the arguments in the order of
  // the signature, and let the helper store the result.
  return integerResult(MethodId::kOMKPCDownload, {TextArgument(pURL)}, pResult);
}

STDMETHODIMP COMKCtrl::setAuthenticateCodeAndMediaID(BSTR pAuthenticateCode, INT pMediaID, INT *pResult) {
  return integerResult(MethodId::kSetAuthenticateCodeAndMediaID,
                       {TextArgument(pAuthenticateCode), Argument::ofInt(pMediaID)}, pResult);
}

STDMETHODIMP COMKCtrl::OMKPCUpload(BSTR pURL, INT *pResult) {
  return integerResult(MethodId::kOMKPCUpload, {TextArgument(pURL)}, pResult);
}

STDMETHODIMP COMKCtrl::getCertificateList(INT pMediaID, BSTR *pCertificateInfoString) {
  return textResult(MethodId::kGetCertificateList, {Argument::ofInt(pMediaID)}, pCertificateInfoString);
}

STDMETHODIMP COMKCtrl::setAuthenticateCodeAndCertificate(BSTR pAuthenticateCode, INT pMediaID, BSTR pIssuerDN,
                                                         BSTR pSerial, BSTR pOldPassword, BSTR pNewPassword,
                                                         INT *pResult) {
  // Five text arguments stand side by side and all have the same type, so the compiler would not
  // notice two of them swapped. The order must stay that of the method's parameters.
  return integerResult(MethodId::kSetAuthenticateCodeAndCertificate,
                       {TextArgument(pAuthenticateCode), Argument::ofInt(pMediaID), TextArgument(pIssuerDN),
                        TextArgument(pSerial), TextArgument(pOldPassword), TextArgument(pNewPassword)},
                       pResult);
}

STDMETHODIMP COMKCtrl::verifyPassword(INT pMediaID, BSTR pIssuerDN, BSTR pSerial, BSTR pPassword, INT *pResult) {
  // The media ID leads here, while setAuthenticateCodeAndCertificate passes it second. Neither
  // list can be copied to the other unchanged.
  return integerResult(MethodId::kVerifyPassword,
                       {Argument::ofInt(pMediaID), TextArgument(pIssuerDN), TextArgument(pSerial),
                        TextArgument(pPassword)},
                       pResult);
}

STDMETHODIMP COMKCtrl::getMediaList(INT pReturnType, BSTR *pMediaList) {
  return textResult(MethodId::kGetMediaList, {Argument::ofInt(pReturnType)}, pMediaList);
}

STDMETHODIMP COMKCtrl::checkPassword(BSTR pPassword, BSTR pPasswordConfirm, LONG pCheckConfirm, INT *pResult) {
  return integerResult(MethodId::kCheckPassword,
                       {TextArgument(pPassword), TextArgument(pPasswordConfirm), Argument::ofInt(pCheckConfirm)},
                       pResult);
}

// An exception on the way also gives -1 here, so that number does not have to come from the host.
STDMETHODIMP COMKCtrl::getLastErrorCode(INT *pResult) { return integerResult(MethodId::kGetLastErrorCode, {}, pResult); }

STDMETHODIMP COMKCtrl::getLastErrorMessage(BSTR *pResult) {
  return textResult(MethodId::kGetLastErrorMessage, {}, pResult);
}

STDMETHODIMP COMKCtrl::getDetailErrorCode(BSTR *pResult) {
  return textResult(MethodId::kGetDetailErrorCode, {}, pResult);
}

STDMETHODIMP COMKCtrl::PD_MakeRandomKeypadID(BSTR *pResult) {
  return textResult(MethodId::kPDMakeRandomKeypadID, {}, pResult);
}

STDMETHODIMP COMKCtrl::PD_MakeIndex(BSTR pKeypadID, BSTR pKeypadType, BSTR *pResult) {
  return textResult(MethodId::kPDMakeIndex, {TextArgument(pKeypadID), TextArgument(pKeypadType)}, pResult);
}

STDMETHODIMP COMKCtrl::saveCertificate(INT pMediaID, BSTR pCertificate, BSTR pKey, BSTR pKMCertificate, BSTR pKMKey,
                                       INT *pResult) {
  return integerResult(MethodId::kSaveCertificate,
                       {Argument::ofInt(pMediaID), TextArgument(pCertificate), TextArgument(pKey),
                        TextArgument(pKMCertificate), TextArgument(pKMKey)},
                       pResult);
}

STDMETHODIMP COMKCtrl::checkPasswordWithOption(BSTR pPassword, BSTR pPasswordConfirm, LONG pCheckConfirm, INT pOption,
                                               INT *pResult) {
  // The first three arguments are those of checkPassword and the option comes last, but the call
  // goes to a row of its own in the method table.
  return integerResult(MethodId::kCheckPasswordWithOption,
                       {TextArgument(pPassword), TextArgument(pPasswordConfirm), Argument::ofInt(pCheckConfirm),
                        Argument::ofInt(pOption)},
                       pResult);
}

STDMETHODIMP COMKCtrl::setErrorLogLevel(INT *pResult) { return integerResult(MethodId::kSetErrorLogLevel, {}, pResult); }

STDMETHODIMP COMKCtrl::GetVersion(BSTR *pResult) { return textResult(MethodId::kGetVersion, {}, pResult); }

// Used for a page's assignment and also by both ways of loading. It reports S_OK whatever happens,
// so callers cannot learn from the result whether the value was taken.
STDMETHODIMP COMKCtrl::put_URLExtension(BSTR newVal) {
  try {
    const omk::script::WipedText extension = utf8Of(newVal);
    // The host is told first. If it throws, the stored copy and the dirty flag stay as they were.
    host_->setURLExtension(extension.view());
    // An empty or null value reaches the host but does not replace the stored copy, so a later
    // save still writes the last non-empty extension.
    if (!extension.empty()) {
      // The length comes from the BSTR's own prefix and not from a search for a terminator, so the
      // copy is complete even with a null character inside.
      urlExtension_.assign(newVal, ::SysStringLen(newVal));
      dirty_ = true;
    }
  } catch (...) {
  }
  return S_OK;
}

}  // namespace omkax
