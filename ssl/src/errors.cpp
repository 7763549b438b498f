/*
 * Maps result codes to reason texts. The table is built by expanding the shared code list with a
 * macro that keeps just number and reason. The lookup gives null for an unlisted code, which the
 * exported function replaces with a fixed text.
 */
#include "errors.h"

#include <iterator>

#include "VortaAcSSL.h"

namespace omk::ssl {
namespace {

struct Reason {
  int code;
  const char *text;
};

constexpr Reason kReasons[] = {
#define VLT_SSL_CODE(name, internal, number, reason) {number, reason},
#include "VortaAcSSLCodes.def"
#undef VLT_SSL_CODE
};

constexpr const char *kUndefined = "UnDefined Error Reason";

}  // namespace

const char *errorReason(int code) {
  for (const Reason &r : kReasons) {
    if (r.code == code) return r.text;
  }
  return nullptr;
}

}  // namespace omk::ssl

extern "C" OMK_EXPORT const char *VLT_SSL_GetErrorReason(int code, int table) {
  // Table 0 exists but is empty; only table 1 holds reasons.
  if (table != 1) return omk::ssl::kUndefined;
  const char *text = omk::ssl::errorReason(code);
  return text != nullptr ? text : omk::ssl::kUndefined;
}
