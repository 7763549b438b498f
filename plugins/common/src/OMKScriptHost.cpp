#include "OMKScriptHost.h"

#include <variant>
#include <vector>

#include "OMKICertificateService.h"
#include "OMKICoreError.h"
#include "PADCoreWrapper.h"

namespace omk::script {
namespace {

using Converted = std::variant<int32_t, WipedText>;

// The arguments of one call, converted to the method's parameter types.
class Arguments {
 public:
  // False when an argument is missing or does not convert.
  bool convert(const Method &method, std::span<const Argument> given) {
    for (size_t i = 0; i < method.parameters.size(); ++i) {
      if (i >= given.size()) return false;
      if (method.parameters[i].type == ParameterType::kInteger) {
        auto number = toInteger(given[i]);
        if (!number) return false;
        values_.emplace_back(*number);
      } else {
        auto text = toText(given[i]);
        if (!text) return false;
        values_.emplace_back(std::move(*text));
      }
    }
    return true;
  }
  int integer(size_t i) const { return std::get<int32_t>(values_[i]); }
  const char *text(size_t i) const { return std::get<WipedText>(values_[i]).c_str(); }

 private:
  std::vector<Converted> values_;
};

Result emptyResult(ResultKind kind) {
  Result result;
  result.kind = kind;
  return result;
}
Result integerResult(int32_t number) {
  Result result = emptyResult(ResultKind::kInteger);
  result.number = number;
  return result;
}
Result textResult(WipedText text) {
  Result result = emptyResult(ResultKind::kText);
  result.text = std::move(text);
  return result;
}

}  // namespace

Host::Host(HostOptions options) : options_(std::move(options)) {
  certificateService_ = std::make_unique<OMKICertificateService>();
  downloadSession_ = options_.sessions.download(options_.installFolder);
  uploadSession_ = options_.sessions.upload(options_.installFolder);
  coreError_ = std::make_unique<OMKICoreError>();
  keypadWrapper_ = std::make_unique<PADCoreWrapper>();
}

Host::~Host() {
  certificateService_.reset();
  downloadSession_.reset();
  uploadSession_.reset();
  coreError_.reset();
  keypadWrapper_.reset();
  wipe(servicePath_);
  wipe(serverCertificatePath_);
}

const Method *Host::find(std::string_view name) const {
  for (const Method &method : methodTable()) {
    if (method.name == name) return method.controlOnly && !options_.controlMethods ? nullptr : &method;
  }
  return nullptr;
}

Result Host::invoke(const Method &method, std::span<const Argument> given) {
  Arguments a;
  if (!a.convert(method, given)) {
    if (method.result == ResultKind::kInteger) return integerResult(-1);
    return emptyResult(method.result);
  }
  switch (method.id) {
    case MethodId::kOMKPCDownload:
      return integerResult(OMKPCDownload(a.text(0)));
    case MethodId::kSetAuthenticateCodeAndMediaID:
      return integerResult(setAuthenticateCodeAndMediaID(a.text(0), a.integer(1)));
    case MethodId::kOMKPCUpload:
      return integerResult(OMKPCUpload(a.text(0)));
    case MethodId::kGetCertificateList:
      return textResult(getCertificateList(a.integer(0)));
    case MethodId::kSetAuthenticateCodeAndCertificate:
      return integerResult(setAuthenticateCodeAndCertificate(a.text(0), a.integer(1), a.text(2), a.text(3),
                                                             a.text(4), a.text(5)));
    case MethodId::kVerifyPassword:
      return integerResult(verifyPassword(a.integer(0), a.text(1), a.text(2), a.text(3)));
    case MethodId::kGetMediaList:
      return textResult(getMediaList(a.integer(0)));
    case MethodId::kCheckPassword:
      return integerResult(checkPassword(a.text(0), a.text(1), a.integer(2)));
    case MethodId::kGetLastErrorCode:
      return integerResult(getLastErrorCode());
    case MethodId::kGetLastErrorMessage:
      return textResult(getLastErrorMessage());
    case MethodId::kGetDetailErrorCode:
      return textResult(getDetailErrorCode());
    case MethodId::kPDMakeRandomKeypadID:
      return textResult(PD_MakeRandomKeypadID());
    case MethodId::kPDMakeIndex:
      return textResult(PD_MakeIndex(a.text(0), a.text(1)));
    case MethodId::kSaveCertificate:
      return integerResult(saveCertificate(a.integer(0), a.text(1), a.text(2), a.text(3), a.text(4)));
    case MethodId::kCheckPasswordWithOption:
      return integerResult(checkPasswordWithOption(a.text(0), a.text(1), a.integer(2), a.integer(3)));
    case MethodId::kSetErrorLogLevel:
      return integerResult(setErrorLogLevel());
    case MethodId::kGetVersion:
      return textResult(GetVersion());
    case MethodId::kURLExtension:
      setURLExtension(a.text(0));
      return {};
  }
  return emptyResult(method.result);
}

}  // namespace omk::script
