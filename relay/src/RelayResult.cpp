/*
 * Turns a result code into the English text that RelayService::service seals into its answer next
 * to the code.
 */
#include "RelayResult.h"

namespace omk::relay {

// The views point at string literals, so they stay valid for the whole run and need no copy.
// Success has an empty text, and a code without a case of its own gets the general "relay error".
std::string_view resultMessage(int result) {
  switch (result) {
    case kResultOk: return "";
    case kResultUnknownType: return "unknown request type";
    case kResultBadHashCode: return "the hash code is not 64 hexadecimal digits";
    case kResultNoCertificate: return "the upload carries no certificate";
    case kResultFieldTooLarge: return "a request field is too large";
    case kResultBadSignature: return "the signature does not verify";
    case kResultSignerMismatch: return "the signed text does not begin with the signer's name";
    case kResultCodeInUse: return "this authentication code is already in use";
    case kResultNotFound: return "no certificate is waiting for this authentication code";
    case kResultTooManyFailures: return "too many failed attempts from this address; try again later";
    case kResultStoreUnavailable: return "the relay's store is unavailable; try again later";
    case kResultDamagedItem: return "the stored certificate is damaged";
    case kResultTooManyUploads: return "too many uploads from this address; try again later";
    default: return "relay error";
  }
}

}  // namespace omk::relay
