/*
 * Fetches a PKCS#12 from the relay by an authentication code and opens it with a password derived
 * from that same code. setAuthenticationCode does both steps in one call; fetchPKCS12 and
 * openPKCS12 offer them separately, with the caller holding the bytes in between. Fetching needs
 * the channel that setServerURL creates, so that call comes first.
 */
#include "OMKIPCDownload.h"

#include <string>

#include "OMKEdge.h"
#include "OMKErrorState.h"
#include "OMKICertificate.h"
#include "OMKLogger.h"
#include "OMKPKCS12Password.h"
#include "OMKUtil.h"
#include "TransferSession.h"
#include "omk/vlt_bin.h"

using namespace omk::transfer;

namespace {

// The steps of setAuthenticationCode: the relay's PKCS#12 for the code, then opening it.
int fetchFrom(OMKSecureChannel &channel, const char *authenticationCode, VLT_BIN *pkcs12, const MethodTrace &trace) {
  // The channel has to be initialized before the request goes out; a failure here has its own
  // code, distinct from a failed send.
  if (channel.initialize() != 0) return trace.fail(kDownloadChannelFailed, "Fail to initialize secure communication");

  OMKMessage request(kRequestFieldCount);
  request.setInt(kFieldType, kDownloadRequest);

  OMKUtil util;
  const CodeText code(authenticationCode);
  int status = setHashCodeField(util, code.text.c_str(), request, kDownloadHashFailed, kDownloadSetHashFailed, true, trace);
  if (status != 0) return status;

  OMKMessage response;
  if (channel.sendSecureRequest(request, response) != 0) {
    return trace.fail(kDownloadSendFailed, "Fail to send secure request");
  }
  // The server's verdict is read before the PKCS#12 field, so a refusal is returned as the
  // server's status and not as kDownloadNoPkcs12.
  status = serverResult(response, trace);
  if (status != 0) return status;

  // Cleared first because fetchPKCS12 passes in the caller's own object, and cleared again on
  // failure so that nothing half-read is left in it.
  VLT_BIN_Reset(pkcs12);
  if (response.getBytes(kFieldResultPkcs12, pkcs12) != 0) {
    VLT_BIN_Reset(pkcs12);
    return trace.fail(kDownloadNoPkcs12, "Fail to get PKCS12");
  }
  return 0;
}

int openWithCode(const char *authenticationCode, VLT_BIN *pkcs12, OMKICertificate **certificate, const MethodTrace &trace) {
  // Held here until opening succeeds, so a failure destroys it and leaves *certificate unwritten.
  // On success release() passes ownership to the caller.
  auto downloaded = std::make_unique<OMKICertificate>();
  OMKUtil util;
  const CodeText code(authenticationCode);
  std::string password;
  int status = omk::makePKCS12PasswordText(util, code.text, password);
  // Both failures are folded into status instead of returning at once, so the wipe below runs
  // before either of them is reported. The code from setPKCS12 itself is replaced by
  // kDownloadOpenPkcs12Failed.
  if (status == 0) status = downloaded->setPKCS12(pkcs12, password.c_str()) == 0 ? 0 : kDownloadOpenPkcs12Failed;
  else status = kDownloadPasswordFailed;
  VLT_Memory_Wipe(password.data(), password.size());
  if (status == kDownloadPasswordFailed) return trace.fail(status, "Fail Encrypt PKCS12 password");
  if (status != 0) return trace.fail(status, "Fail to set PKCS12");

  *certificate = downloaded.release();
  return 0;
}

}  // namespace

OMKIPCDownload::OMKIPCDownload(const char *installFolder) : m_errorState(getErrorState()) {
  MethodTrace trace(__FILE__, "OMKIPCDownload::OMKIPCDownload", __LINE__);
  omkEdgeVoid(trace.method(), [&] { provisionConfiguration(installFolder, kDownloadConfigurationFailed, trace); });
}

OMKIPCDownload::~OMKIPCDownload() { MethodTrace trace(__FILE__, "OMKIPCDownload::~OMKIPCDownload", __LINE__); }

int OMKIPCDownload::setServerURL(const char *url) {
  MethodTrace trace(__FILE__, "OMKIPCDownload::setServerURL", __LINE__);
  return omkEdge(trace, -1, [&]() -> int {
    // Replaces an earlier channel. The service path and certificate path are applied to the
    // channel held at the time of their call, so set them after the URL.
    m_channel = makeChannel(url);
    return m_channel ? 0 : -1;
  });
}

int OMKIPCDownload::setServicePath(const char *path) {
  return omkEdge("OMKIPCDownload::setServicePath", -1, [&]() -> int { return omk::transfer::setServicePath(m_channel.get(), path); });
}

int OMKIPCDownload::setServerCertificatePath(const char *path) {
  return omkEdge("OMKIPCDownload::setServerCertificatePath", -1,
                 [&] { return omk::transfer::setServerCertificatePath(m_channel.get(), path); });
}

int OMKIPCDownload::setAuthenticationCode(const char *authenticationCode, OMKICertificate **certificate) {
  MethodTrace trace(__FILE__, "OMKIPCDownload::setAuthenticationCode", __LINE__);
  return omkEdge(trace, 0, [&]() -> int {
    if (!m_channel || certificate == nullptr) return -1;
    omk::ScopedBin pkcs12;
    const int status = fetchFrom(*m_channel, authenticationCode, pkcs12.get(), trace);
    // Opening runs only after a successful fetch; the local pkcs12 carries the bytes from one step
    // to the other and is gone when the call ends.
    return status != 0 ? status : openWithCode(authenticationCode, pkcs12.get(), certificate, trace);
  });
}

int OMKIPCDownload::fetchPKCS12(const char *authenticationCode, VLT_BIN *pkcs12) {
  MethodTrace trace(__FILE__, "OMKIPCDownload::fetchPKCS12", __LINE__);
  return omkEdge(trace, 0, [&]() -> int {
    if (!m_channel || pkcs12 == nullptr) return -1;
    return fetchFrom(*m_channel, authenticationCode, pkcs12, trace);
  });
}

int OMKIPCDownload::openPKCS12(const char *authenticationCode, VLT_BIN *pkcs12, OMKICertificate **certificate) {
  MethodTrace trace(__FILE__, "OMKIPCDownload::openPKCS12", __LINE__);
  return omkEdge(trace, 0, [&]() -> int {
    // No channel is checked, since opening is local work and needs no server URL. The code must be
    // the one used for the fetch, because the password comes from it.
    if (pkcs12 == nullptr || certificate == nullptr) return -1;
    return openWithCode(authenticationCode, pkcs12, certificate, trace);
  });
}

