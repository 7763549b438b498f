/*
 * Holds the steps that the upload and download sessions share, from making a channel to filling in
 * the hash field and reading the relay's result. Failures of the configuration, the hash field and
 * the relay's result are recorded in the error state, while the channel functions merely return
 * null or -1.
 */
#include "TransferSession.h"

#include "OMKDefaultConfiguration.h"
#include "OMKErrorState.h"
#include "OMKLogger.h"
#include "OMKUtil.h"
#include "omk/vlt_bin.h"

namespace omk::transfer {

// Wipes just the buffer the string holds at the end; making the text grow earlier could leave a
// copy behind in a released buffer.
CodeText::~CodeText() { VLT_Memory_Wipe(text.data(), text.size()); }

void provisionConfiguration(const char *installFolder, int code, const MethodTrace &trace) {
  // Nothing is returned, so the caller carries on and learns of the failure only through the error
  // state.
  if (installDefaultConfiguration(installFolder) != 0) trace.fail(code, "Fail copy from resource file");
}

std::unique_ptr<OMKSecureChannel> makeChannel(const char *url) {
  if (url == nullptr) return nullptr;
  return std::make_unique<OMKSecureChannel>(url);
}

int setServicePath(OMKSecureChannel *channel, const char *path) {
  return channel == nullptr ? -1 : channel->setServicePath(path);
}

int setServerCertificatePath(OMKSecureChannel *channel, const char *path) {
  return channel == nullptr ? -1 : channel->setServerCertificatePath(path);
}

int setHashCodeField(OMKUtil &util, const char *authenticationCode, OMKMessage &request, int hashFailed,
                     int setFailed, bool logHexFailure, const MethodTrace &trace) {
  omk::ScopedBin hash;
  if (util.makeHashCode(authenticationCode == nullptr ? "" : authenticationCode, hash.get()) != 0) {
    return trace.fail(hashFailed, "Fail to make hashcode");
  }
  omk::SecretText hex;
  const int status = VLT_BinToHex(hash->value, hash->length, hex.out());
  if (status != 0) {
    if (logHexFailure) return trace.fail(status, "Fail Bin to Hex");
    setError(getErrorState(), status);
    return status;
  }
  if (request.setText(kFieldHashCode, hex.get()) != 0) return trace.fail(setFailed, "Fail to set hashcode");
  return 0;
}

int serverResult(const OMKMessage &response, const MethodTrace &trace) {
  int32_t code = 0;
  // A failed getInt counts as no refusal, so a result of 0 does not show that the fields the
  // caller wants are there.
  if (response.getInt(kFieldResultCode, code) != 0 || code == 0) return 0;
  std::string message;
  response.getText(kFieldResultMessage, message);
  if (message.empty()) message = "server error";
  // The relay's own words go to the error state; the log line gets the code and a fixed text.
  setError(getErrorState(), code, message.c_str());
  trace.log(OMK_LOG_ERROR, "[%d][%s]", code, "server error");
  return code;
}

}  // namespace omk::transfer
