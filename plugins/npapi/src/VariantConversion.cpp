/*
 * Carries values across the browser boundary under two ownership rules. Incoming strings are
 * borrowed from the variant, so an argument must not outlive it; outgoing text is copied into
 * browser memory, since the result it came from may be gone when the browser reads it.
 */
#include "VariantConversion.h"

#include <cstring>

#include "BrowserFunctions.h"

namespace npomk {

using omk::script::Argument;

Argument argumentOf(const NPVariant &variant) {
  switch (variant.type) {
    case NPVariantType_Null:
      return Argument::of(Argument::kNull);
    case NPVariantType_Bool:
      return Argument::ofBoolean(variant.value.boolValue);
    case NPVariantType_Int32:
      return Argument::ofInt(variant.value.intValue);
    case NPVariantType_Double:
      return Argument::ofDouble(variant.value.doubleValue);
    case NPVariantType_String: {
      const NPString &s = variant.value.stringValue;
      // A null pointer becomes an empty view and its length is ignored.
      return Argument::ofText(s.UTF8Characters == nullptr ? std::string_view()
                                                          : std::string_view(s.UTF8Characters, s.UTF8Length));
    }
    case NPVariantType_Object:
      return Argument::of(Argument::kObject);
    default:
      return Argument::of(Argument::kVoid);
  }
}

void storeResult(const omk::script::Result &result, NPVariant *out) {
  // Void is set first, so a failed allocation below still leaves a valid variant.
  out->type = NPVariantType_Void;
  out->value.objectValue = nullptr;
  if (result.kind == omk::script::ResultKind::kInteger) {
    out->type = NPVariantType_Int32;
    out->value.intValue = result.number;
  } else if (result.kind == omk::script::ResultKind::kText) {
    const size_t length = result.text.size();
    // The extra byte holds the terminator: "abc" copies 4 bytes but reports a length of 3.
    auto *copy = static_cast<NPUTF8 *>(browserMemAlloc(static_cast<uint32_t>(length + 1)));
    if (copy == nullptr) return;
    std::memcpy(copy, result.text.c_str(), length + 1);
    out->type = NPVariantType_String;
    out->value.stringValue = {copy, static_cast<uint32_t>(length)};
  }
}

}  // namespace npomk
