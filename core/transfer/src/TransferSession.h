// What the upload and download sessions share: their channel setters, the configuration
// provisioning of their constructors and the parts of a request and a response they both use.
#pragma once

#include <memory>
#include <string>

#include "OMKErrorCodes.h"
#include "OMKMessage.h"
#include "OMKRelayProtocol.h"
#include "OMKSecureChannel.h"

class MethodTrace;
class OMKUtil;

namespace omk::transfer {

// Core codes of the sessions.
enum SessionCode : int {
  kUploadSignFailed = OMK_ERR_UPLOAD_SIGN,
  kUploadPkcs12Failed = OMK_ERR_UPLOAD_GET_PKCS12,
  kUploadSendFailed = OMK_ERR_UPLOAD_SEND_REQUEST,
  kUploadSetHashFailed = OMK_ERR_UPLOAD_SET_HASHCODE,
  kUploadHashFailed = OMK_ERR_UPLOAD_MAKE_HASHCODE,
  kUploadPasswordFailed = OMK_ERR_UPLOAD_ENCRYPT_PASSWORD,
  kUploadConfigurationFailed = OMK_ERR_UPLOAD_COPY_RESOURCE,
  kUploadChannelFailed = OMK_ERR_UPLOAD_INIT_CHANNEL,
  kDownloadSetHashFailed = OMK_ERR_DOWNLOAD_SET_HASHCODE,
  kDownloadSendFailed = OMK_ERR_DOWNLOAD_SEND_REQUEST,
  kDownloadNoPkcs12 = OMK_ERR_DOWNLOAD_GET_PKCS12,
  kDownloadOpenPkcs12Failed = OMK_ERR_DOWNLOAD_SET_PKCS12,
  kDownloadHashFailed = OMK_ERR_DOWNLOAD_MAKE_HASHCODE,
  kDownloadPasswordFailed = OMK_ERR_DOWNLOAD_ENCRYPT_PASSWORD,
  kDownloadConfigurationFailed = OMK_ERR_DOWNLOAD_COPY_RESOURCE,
  kDownloadChannelFailed = OMK_ERR_DOWNLOAD_INIT_CHANNEL,
};

// The protocol's fields and request types.
using omk::wire::kDownloadRequest;
using omk::wire::kFieldHashCode;
using omk::wire::kFieldPkcs12;
using omk::wire::kFieldResultCode;
using omk::wire::kFieldResultMessage;
using omk::wire::kFieldResultPkcs12;
using omk::wire::kFieldSignedData;
using omk::wire::kFieldType;
using omk::wire::kMaxSignText;
using omk::wire::kRequestFieldCount;
using omk::wire::kUploadRequest;

// A copy of an authentication code, wiped when it goes.
struct CodeText {
  explicit CodeText(const char *code) : text(code == nullptr ? "" : code) {}
  ~CodeText();
  CodeText(const CodeText &) = delete;
  CodeText &operator=(const CodeText &) = delete;
  std::string text;
};

// Installs the default configuration; on failure records `code` and logs it from the trace.
void provisionConfiguration(const char *installFolder, int code, const MethodTrace &trace);

// A new channel for the URL; null for no URL.
std::unique_ptr<OMKSecureChannel> makeChannel(const char *url);
// The path setters of both sessions: -1 without a channel.
int setServicePath(OMKSecureChannel *channel, const char *path);
int setServerCertificatePath(OMKSecureChannel *channel, const char *path);

// Field 2 of a request: the upper-case hexadecimal text of the code's hash. hashFailed and
// setFailed are the session's codes; the hexadecimal conversion records the toolkit's code and
// logs "Fail Bin to Hex" only when logHexFailure is set.
int setHashCodeField(OMKUtil &util, const char *authenticationCode, OMKMessage &request, int hashFailed,
                     int setFailed, bool logHexFailure, const MethodTrace &trace);

// The relay's refusal: 0 when field 3 is absent or 0; otherwise records its code with field 4
// ("server error" when empty), logs "server error" and returns the code.
int serverResult(const OMKMessage &response, const MethodTrace &trace);

}  // namespace omk::transfer
