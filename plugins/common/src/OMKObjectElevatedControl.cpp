/*
 * Forwards a save to the elevated object by number, packing the values in the order of the
 * saveCertificate row's parameters.
 */
#include "OMKObjectElevatedControl.h"

#include <string_view>

#include "OMKScriptMethods.h"

namespace omk::script {
namespace {

// A null text is the empty one.
std::string_view textOf(const char *text) { return text != nullptr ? std::string_view(text) : std::string_view(); }

}  // namespace

int ObjectElevatedControl::saveCertificate(int media, const char *certificateHex, const char *keyHex,
                                           const char *kmCertificateHex, const char *kmKeyHex) {
  const platform::ElevatedObject::Argument arguments[] = {media, textOf(certificateHex), textOf(keyHex),
                                                          textOf(kmCertificateHex), textOf(kmKeyHex)};
  // The number is that row's place in the method table, 14, so both sides must agree on the
  // table's order.
  return object_->call(static_cast<int32_t>(MethodId::kSaveCertificate), arguments).value_or(-1);
}

}  // namespace omk::script
