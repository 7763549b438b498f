/*
 * Sends a certificate with its key to the relay under an authentication code. The request carries
 * a signature over the subject and the current time, a hash of the code, and the certificate's
 * PKCS#12 under a password derived from the code. The download side derives its password with the
 * same function, so whoever knows the code can open the result. setServerURL creates the channel
 * and must come before the upload; the secure-input variant decodes the password and then takes
 * the same path.
 */
#include "OMKIPCUpload.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "OMKEdge.h"
#include "OMKErrorState.h"
#include "OMKICertificate.h"
#include "OMKLogger.h"
#include "OMKPKCS12Password.h"
#include "OMKSecureInput.h"
#include "OMKSignText.h"
#include "OMKUtil.h"
#include "TransferSession.h"
#include "omk/vlt_bin.h"

namespace {

using namespace omk::transfer;

// The subject followed directly by the local time as ctime writes it ("Tue Dec 15 21:52:25 2026\n").
std::string signTextOf(const char *subject) {
  std::string text = subject;
  // Fixed English names keep the signed text independent of the process locale.
  static constexpr const char *kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char *kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm local = {};
  char time[64] = {};
  // tm_wday and tm_mon index the tables below, so they are checked first. If the time cannot be
  // converted, the text is the subject alone.
  if (localtime_r(&now, &local) != nullptr && local.tm_wday >= 0 && local.tm_wday < 7 && local.tm_mon >= 0 &&
      local.tm_mon < 12) {
    // tm_mon counts from 0 and tm_year from 1900: 11 and 126 give "Dec" and 2026. "%2d" pads a
    // one-digit day with a blank, as in "Dec  5".
    std::snprintf(time, sizeof time, "%s %s %2d %02d:%02d:%02d %d\n", kDays[local.tm_wday], kMonths[local.tm_mon],
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, local.tm_year + 1900);
    text += time;
  }
  // Cuts from the end, so an overlong subject costs the time first.
  if (text.size() > kMaxSignText) text.resize(kMaxSignText);
  return text;
}

// Owns the C string that getSubjectRDN hands out, so each return after that call frees it.
struct FreedText {
  char *text = nullptr;
  ~FreedText() { std::free(text); }
};

}  // namespace

OMKIPCUpload::OMKIPCUpload(const char *installFolder) : m_errorState(getErrorState()) {
  MethodTrace trace(__FILE__, "OMKIPCUpload::OMKIPCUpload", __LINE__);
  omkEdgeVoid(trace.method(), [&] { provisionConfiguration(installFolder, kUploadConfigurationFailed, trace); });
}

OMKIPCUpload::~OMKIPCUpload() { MethodTrace trace(__FILE__, "OMKIPCUpload::~OMKIPCUpload", __LINE__); }

int OMKIPCUpload::setServerURL(const char *url) {
  MethodTrace trace(__FILE__, "OMKIPCUpload::setServerURL", __LINE__);
  return omkEdge(trace, -1, [&]() -> int {
    m_channel = makeChannel(url);
    return m_channel ? 0 : -1;
  });
}

int OMKIPCUpload::setServicePath(const char *path) {
  return omkEdge("OMKIPCUpload::setServicePath", -1, [&]() -> int { return omk::transfer::setServicePath(m_channel.get(), path); });
}

int OMKIPCUpload::setServerCertificatePath(const char *path) {
  return omkEdge("OMKIPCUpload::setServerCertificatePath", -1,
                 [&] { return omk::transfer::setServerCertificatePath(m_channel.get(), path); });
}

int OMKIPCUpload::setAuthenticationCode(const char *authenticationCode, OMKICertificate *certificate,
                                        const char *password) {
  MethodTrace trace(__FILE__, "OMKIPCUpload::setAuthenticationCode", __LINE__);
  return omkEdge(trace, 0, [&]() -> int {
    if (!m_channel || certificate == nullptr) return -1;
    // Done before the certificate is touched, so a channel that cannot be set up fails the call
    // before anything is signed or exported.
    if (m_channel->initialize() != 0) return trace.fail(kUploadChannelFailed, "Fail to initialize secure communication");

    OMKMessage request(kRequestFieldCount);
    request.setInt(kFieldType, kUploadRequest);

    FreedText subject;
    int status = certificate->getSubjectRDN(&subject.text, OMK_SIGN);
    // Returned as it is, while the signing and export failures below are replaced by upload codes.
    if (status != 0) return status;
    const std::string signText = signTextOf(subject.text);

    OMKSignText signer;
    omk::BinPtr signedData;
    {
      VLT_BIN *out = nullptr;
      // The caller's password serves this signature; the exported PKCS#12 gets a different one,
      // derived from the code.
      status = signer.sign(certificate, signText.c_str(), password, &out);
      // Ownership is taken before status is looked at, so a result handed out by a failing call is
      // released as well. The PKCS#12 below is handled the same way.
      signedData.reset(out);
    }
    if (status != 0) return trace.fail(kUploadSignFailed, "Fail to sign");
    request.setBytes(kFieldSignedData, signedData.get());

    OMKUtil util;
    const CodeText code(authenticationCode);
    status = setHashCodeField(util, code.text.c_str(), request, kUploadHashFailed, kUploadSetHashFailed, false, trace);
    if (status != 0) return status;

    std::string pkcs12Password;
    status = omk::makePKCS12PasswordText(util, code.text, pkcs12Password);
    if (status != 0) {
      // Wiped on failure too, since the text may already be partly filled.
      VLT_Memory_Wipe(pkcs12Password.data(), pkcs12Password.size());
      return trace.fail(kUploadPasswordFailed, "Fail Encrypt PKCS12 password");
    }
    omk::BinPtr pkcs12;
    {
      VLT_BIN *out = nullptr;
      status = certificate->getPKCS12(&out, pkcs12Password.c_str());
      pkcs12.reset(out);
    }
    // getPKCS12 was the last use of this password, so it is wiped before status is tested and
    // neither outcome leaves it behind.
    VLT_Memory_Wipe(pkcs12Password.data(), pkcs12Password.size());
    if (status != 0) return trace.fail(kUploadPkcs12Failed, "Fail to get PKCS12");
    request.setBytes(kFieldPkcs12, pkcs12.get());

    OMKMessage response;
    if (m_channel->sendSecureRequest(request, response) != 0) {
      return trace.fail(kUploadSendFailed, "Fail to send secure request");
    }
    // A request that was delivered can still be refused; the server's own status then becomes the
    // result.
    return serverResult(response, trace);
  });
}

int OMKIPCUpload::setAuthenticationCodeWithSecureInput(const char *authenticationCode, OMKICertificate *certificate,
                                                       const char *secureInput) {
  MethodTrace trace(__FILE__, "OMKIPCUpload::setAuthenticationCodeWithSecureInput", __LINE__);
  return omkEdge(trace, 0, [&]() -> int {
    omk::PlainPassword password;
    const int status = password.decode(secureInput);
    if (status != 0) return status;
    // The decoded password stays in the local object for the whole upload, so the pointer passed
    // on remains valid until the call returns.
    return setAuthenticationCode(authenticationCode, certificate, password.c_str());
  });
}
