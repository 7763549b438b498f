// Result codes the relay puts in field 3 of a sealed answer, with the message of field 4. 0 is
// success; the others lie outside every range the client itself uses (core, envelope, toolkit,
// SSL), so a page can tell the relay's refusals from local failures. relay/README.md lists them.
#pragma once

#include <string_view>

namespace omk::relay {

enum RelayResult : int {
  kResultOk = 0,
  kResultUnknownType = 470001,
  kResultBadHashCode = 470002,
  kResultNoCertificate = 470003,
  kResultFieldTooLarge = 470004,
  kResultBadSignature = 470005,
  kResultSignerMismatch = 470006,
  kResultCodeInUse = 470007,
  kResultNotFound = 470008,
  kResultTooManyFailures = 470009,
  kResultStoreUnavailable = 470010,
  kResultDamagedItem = 470011,
  kResultTooManyUploads = 470012,
};

// The message of a result code ("" for success).
std::string_view resultMessage(int result);

}  // namespace omk::relay
