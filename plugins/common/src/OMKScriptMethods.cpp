/*
 * Builds at compile time the table that connects script names and dispatch identifiers with Host
 * members. Each row takes its result kind and handler from the member's C++ signature, and its
 * parameter list is checked against that signature. At run time Host::find picks a row by name,
 * and Host::invoke converts the arguments by the row's parameters and calls the handler, which
 * calls the member and wraps what it returns.
 */
#include "OMKScriptMethods.h"

#include <array>
#include <string_view>
#include <type_traits>
#include <utility>

#include "OMKConvertedArguments.h"
#include "OMKScriptHost.h"

namespace omk::script {
namespace {

// What a Host member's C++ signature makes of a call: its arguments read from the converted ones
// in order, its return value as the method's result.
template <auto member>
struct Call;

// Matching the member pointer against this pattern yields its return type and parameter types.
// Const members do not match it, so a method in the table has to be non-const.
template <typename R, typename... Ps, R (Host::*member)(Ps...)>
struct Call<member> {
  // Derived from the return type so that a row cannot announce another kind than its handler
  // delivers: getMediaList gives text, verifyPassword an integer, setURLExtension nothing.
  static constexpr ResultKind kResult = [] {
    if constexpr (std::is_void_v<R>) {
      return ResultKind::kNone;
    } else if constexpr (std::is_same_v<R, WipedText>) {
      return ResultKind::kText;
    } else {
      static_assert(std::is_same_v<R, int>, "a method gives an int, a WipedText or nothing");
      return ResultKind::kInteger;
    }
  }();

  static Result run(Host &host, const Arguments &a) {
    // The index sequence pairs each parameter type with its position. For
    // setAuthenticateCodeAndMediaID the call expands to as<const char *>(0) and as<int>(1).
    return [&]<size_t... i>(std::index_sequence<i...>) {
      Result result;
      result.kind = kResult;
      if constexpr (std::is_void_v<R>) {
        (host.*member)(a.as<Ps>(i)...);
      } else if constexpr (std::is_same_v<R, WipedText>) {
        result.text = (host.*member)(a.as<Ps>(i)...);
      } else {
        result.number = (host.*member)(a.as<Ps>(i)...);
      }
      return result;
    }(std::index_sequence_for<Ps...>{});
  }

  // The row's parameters are the ones the member takes, in number and type.
  static constexpr bool takes(std::span<const Parameter> parameters) {
    // Checked first, because the loop below indexes arrays that have one entry per member
    // parameter.
    if (parameters.size() != sizeof...(Ps)) return false;
    // The extra false keeps the arrays from having zero length when the member takes no
    // parameters; the loop never reads it.
    const bool integer[] = {std::is_same_v<Ps, int>..., false};
    const bool text[] = {(std::is_same_v<Ps, const char *> || std::is_same_v<Ps, std::string_view>)..., false};
    for (size_t i = 0; i < parameters.size(); ++i) {
      // A text row entry accepts either const char * or std::string_view. For kCodeAndMedia
      // against (const char *, int), text[0] and integer[1] are both true, so the row fits.
      if (!(parameters[i].type == ParameterType::kInteger ? integer[i] : text[i])) return false;
    }
    return true;
  }
};

// A row whose result and handler come from the Host member; a row whose parameters the member does
// not take fails to compile.
template <auto member>
consteval Method row(MethodId id, std::string_view name, std::span<const Parameter> parameters,
                     bool controlOnly = false, bool property = false) {
  // A throw reached while a consteval function is evaluated is not a constant expression, which is
  // what stops the build.
  if (!Call<member>::takes(parameters)) throw "the row's parameters are not the member's";
  return {id, name, parameters, Call<member>::kResult, controlOnly, property, &Call<member>::run};
}

constexpr ParameterType T = ParameterType::kText;
constexpr ParameterType I = ParameterType::kInteger;

constexpr Parameter kUrl[] = {{"pURL", T}};
constexpr Parameter kCodeAndMedia[] = {{"pAuthenticateCode", T}, {"pMediaID", I}};
constexpr Parameter kMedia[] = {{"pMediaID", I}};
constexpr Parameter kCodeAndCertificate[] = {{"pAuthenticateCode", T}, {"pMediaID", I}, {"pIssuerDN", T},
                                             {"pSerial", T}, {"pOldPassword", T}, {"pNewPassword", T}};
constexpr Parameter kVerify[] = {{"pMediaID", I}, {"pIssuerDN", T}, {"pSerial", T}, {"pPassword", T}};
constexpr Parameter kReturnType[] = {{"pReturnType", I}};
constexpr Parameter kCheck[] = {{"pPassword", T}, {"pPasswordConfirm", T}, {"pCheckConfirm", I}};
constexpr Parameter kMakeIndex[] = {{"pKeypadID", T}, {"pKeypadType", T}};
constexpr Parameter kSave[] = {{"pMediaID", I}, {"pCertificate", T}, {"pKey", T}, {"pKMCertificate", T}, {"pKMKey", T}};
constexpr Parameter kCheckWithOption[] = {{"pPassword", T}, {"pPasswordConfirm", T}, {"pCheckConfirm", I},
                                          {"pOption", I}};
constexpr Parameter kExtension[] = {{"URLExtension", T}};

using enum MethodId;
// Names the flag in the rows below; Host::find hides such rows unless the host's options allow
// control methods.
constexpr bool kControlOnly = true;

// The order is part of the interface, since callers may use the identifier instead of the name. A
// new method goes at the end with the next identifier; inserting one in the middle would shift
// those after it. The array size has to grow with it.
constexpr std::array<Method, 18> kMethods = {{
    row<&Host::OMKPCDownload>(kOMKPCDownload, "OMKPCDownload", kUrl),
    row<&Host::setAuthenticateCodeAndMediaID>(kSetAuthenticateCodeAndMediaID, "setAuthenticateCodeAndMediaID",
                                              kCodeAndMedia),
    row<&Host::OMKPCUpload>(kOMKPCUpload, "OMKPCUpload", kUrl),
    row<&Host::getCertificateList>(kGetCertificateList, "getCertificateList", kMedia),
    row<&Host::setAuthenticateCodeAndCertificate>(kSetAuthenticateCodeAndCertificate,
                                                  "setAuthenticateCodeAndCertificate", kCodeAndCertificate),
    row<&Host::verifyPassword>(kVerifyPassword, "verifyPassword", kVerify),
    row<&Host::getMediaList>(kGetMediaList, "getMediaList", kReturnType),
    row<&Host::checkPassword>(kCheckPassword, "checkPassword", kCheck),
    row<&Host::getLastErrorCode>(kGetLastErrorCode, "getLastErrorCode", {}),
    row<&Host::getLastErrorMessage>(kGetLastErrorMessage, "getLastErrorMessage", {}),
    row<&Host::getDetailErrorCode>(kGetDetailErrorCode, "getDetailErrorCode", {}),
    row<&Host::PD_MakeRandomKeypadID>(kPDMakeRandomKeypadID, "PD_MakeRandomKeypadID", {}),
    row<&Host::PD_MakeIndex>(kPDMakeIndex, "PD_MakeIndex", kMakeIndex),
    row<&Host::saveCertificate>(kSaveCertificate, "saveCertificate", kSave, kControlOnly),
    row<&Host::checkPasswordWithOption>(kCheckPasswordWithOption, "checkPasswordWithOption", kCheckWithOption),
    row<&Host::setErrorLogLevel>(kSetErrorLogLevel, "setErrorLogLevel", {}),
    row<&Host::GetVersion>(kGetVersion, "GetVersion", {}, kControlOnly),
    row<&Host::setURLExtension>(kURLExtension, "URLExtension", kExtension, false, true),
}};

// The dispatch identifier is the row's place in the table.
consteval bool inIdentifierOrder() {
  for (size_t i = 0; i < kMethods.size(); ++i) {
    // Identifiers count from 1 and indexes from 0: the row at index 13, saveCertificate, must
    // carry 14.
    if (static_cast<size_t>(kMethods[i].id) != i + 1) return false;
  }
  return true;
}
static_assert(inIdentifierOrder());

}  // namespace

// The span refers to a constant with static lifetime, so pointers to rows, such as those
// Host::find returns, stay valid.
std::span<const Method> methodTable() { return kMethods; }

}  // namespace omk::script
