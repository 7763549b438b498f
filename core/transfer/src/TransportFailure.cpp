/*
 * Turns a failed socket call, TLS call or HTTP status into a code and readable words in the error
 * state. The socket cause is not passed in but read from the platform layer, so the recording
 * functions belong directly after the failed call, before further socket work.
 */
#include "TransportFailure.h"

#include "OMKErrorState.h"
#include "OMKInetTransport.h"
#include "VortaAcError.h"
#include "VortaAcSSL.h"
#include "platform/sockets.h"

namespace omk::transfer {

std::string socketFailureWords() {
  switch (platform::lastSocketFailure()) {
    case platform::SocketFailure::kNone:
      // Empty text tells recordSocketFailure to use its caller's fallback.
      return {};
    case platform::SocketFailure::kNoSuchHost:
      return "the host name does not resolve";
    case platform::SocketFailure::kRefused:
      return "connection refused";
    case platform::SocketFailure::kTimedOut:
      return "no answer in " + std::to_string(kInetTimeoutSeconds) + " s";
    case platform::SocketFailure::kUnreachable:
      return "no route to the host";
    case platform::SocketFailure::kReset:
      return "the connection was dropped";
    case platform::SocketFailure::kOther:
      break;
  }
  return "network failure";
}

void recordSocketFailure(const std::string &fallback) {
  const bool timedOut = platform::lastSocketFailure() == platform::SocketFailure::kTimedOut;
  std::string words = socketFailureWords();
  if (words.empty()) words = fallback;
  setError(getErrorState(), timedOut ? VLT_ERR_IO_TIMEOUT : VLT_ERR_IO_SOCKET, words.c_str());
}

void recordTlsFailure(int code) {
  // A TLS call can fail because the socket under it did; the network cause then replaces the
  // library's code. The empty fallback is not reached, as kNone has just been ruled out.
  if (platform::lastSocketFailure() != platform::SocketFailure::kNone) {
    recordSocketFailure({});
    return;
  }
  const std::string words = std::string("TLS: ") + VLT_SSL_GetErrorReason(code, 1);
  setError(getErrorState(), code, words.c_str());
}

void recordHttpStatus(int status, const std::string &reason) {
  std::string words = "HTTP " + std::to_string(status);
  if (!reason.empty()) words += " " + reason;
  // An HTTP refusal shares the code of a socket failure, so only the words tell them apart: 503
  // without a reason gives "HTTP 503".
  setError(getErrorState(), VLT_ERR_IO_SOCKET, words.c_str());
}

}  // namespace omk::transfer
