/*
 * Holds the fixed table of method names with their Kind signatures, and offers it as a lookup by
 * name or as a whole.
 */
#include "method_set.h"

namespace agent {

namespace {

constexpr Kind I = Kind::Integer;
constexpr Kind T = Kind::Text;

// Built on first use and not changed afterwards, so the pointers from findMethod and the span from
// allMethods stay valid while the program runs normally.
const std::vector<MethodSpec> &table() {
  static const std::vector<MethodSpec> methods = {
      {"OMKPCDownload", {T}, I},
      {"setAuthenticateCodeAndMediaID", {T, I}, I},
      {"OMKPCUpload", {T}, I},
      {"getCertificateList", {I}, T},
      {"setAuthenticateCodeAndCertificate", {T, I, T, T, T, T}, I},
      {"verifyPassword", {I, T, T, T}, I},
      {"getMediaList", {I}, T},
      {"checkPassword", {T, T, I}, I},
      {"getLastErrorCode", {}, I},
      {"getLastErrorMessage", {}, T},
      {"getDetailErrorCode", {}, T},
      {"PD_MakeRandomKeypadID", {}, T},
      {"PD_MakeIndex", {T, T}, T},
      {"checkPasswordWithOption", {T, T, I, I}, I},
      {"setErrorLogLevel", {}, I},
  };
  return methods;
}

}  // namespace

const MethodSpec *findMethod(std::string_view name) {
  for (const auto &m : table()) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

std::span<const MethodSpec> allMethods() { return table(); }

}  // namespace agent
