/*
 * Lists, fetches and saves certificates for callers, and converts a certificate to and from four
 * hex texts. Each operation runs its body through omkEdge. Those that reach the store hold
 * storeLock for the whole body, because the store is one shared object; the two hex conversions
 * work on their arguments alone and take no lock. Reads go through m_retrieve, which the
 * constructor creates, while saving calls the store directly.
 */
#include "OMKICertificateService.h"

#include <mutex>

#include "OMKCertificateDB.h"
#include "OMKEdge.h"
#include "OMKErrorCodes.h"
#include "OMKCertificateRetrieve.h"
#include "OMKCertificateText.h"
#include "OMKICertificate.h"
#include "OMKLogger.h"
#include "OMKStoreLock.h"
#include "omk/vlt_bin.h"

namespace {

// Bytes decoded from a hex text, wiped and released with the toolkit.
class DecodedBytes {
 public:
  DecodedBytes() = default;
  ~DecodedBytes() {
    if (m_bytes == nullptr) return;
    // The wipe has to come before the release, since the buffer may not be touched after VLT_free.
    // Two of the four decoded parts are keys.
    VLT_Memory_Wipe(m_bytes, m_length);
    VLT_free(m_bytes);
  }
  // A copy would hold the same pointer, and both destructors would release it.
  DecodedBytes(const DecodedBytes &) = delete;
  DecodedBytes &operator=(const DecodedBytes &) = delete;

  // Writes over the pointer without releasing an earlier buffer, so one object decodes one text
  // only.
  int decode(const char *text) { return VLT_HexToBin(text, &m_bytes, &m_length); }
  const unsigned char *bytes() const { return m_bytes; }
  int length() const { return static_cast<int>(m_length); }

 private:
  unsigned char *m_bytes = nullptr;
  uint32_t m_length = 0;
};

}  // namespace

OMKICertificateService::OMKICertificateService() : m_errorState(getErrorState()) {
  MethodTrace trace(__FILE__, "OMKICertificateService::OMKICertificateService", __LINE__);
  // A service whose store could not be reached answers every call with its failure code.
  omkEdgeVoid(trace.method(), [&] {
    // The lock is needed even for construction, because the first OMKCertificateRetrieve in the
    // process creates the store and its media table.
    const std::lock_guard guard(storeLock());
    // When this throws, nothing is assigned and m_retrieve stays null, which the read methods test
    // before they use it.
    m_retrieve = std::make_unique<OMKCertificateRetrieve>();
  });
}

OMKICertificateService::~OMKICertificateService() {
  MethodTrace trace(__FILE__, "OMKICertificateService::~OMKICertificateService", __LINE__);
}

int OMKICertificateService::getMediaList(int type, char **out) {
  MethodTrace trace(__FILE__, "OMKICertificateService::getMediaList", __LINE__);
  return omkEdge(trace, OMK_ERR_SERVICE_MEDIA_LIST, [&]() -> int {
    const std::lock_guard guard(storeLock());
    // The null test must stand first, as it keeps the call from going through a missing object.
    // Both cases give the caller the same code.
    if (!m_retrieve || m_retrieve->getMediaList(type, out) != 0) {
      return trace.fail(OMK_ERR_SERVICE_MEDIA_LIST, "Fail to get media list");
    }
    return 0;
  });
}

// The medium is ignored: the search covers what the last listing or save left in the store,
// whichever medium that was.
int OMKICertificateService::getCertificate(int /*media*/, const char *issuerRDN, const char *serial,
                                           OMKICertificate **out) {
  MethodTrace trace(__FILE__, "OMKICertificateService::getCertificate", __LINE__);
  return omkEdge(trace, OMK_ERR_SERVICE_GET_CERTIFICATE, [&]() -> int {
    const std::lock_guard guard(storeLock());
    if (!m_retrieve || m_retrieve->getCertificate(issuerRDN, serial, out) != 0) {
      return trace.fail(OMK_ERR_SERVICE_GET_CERTIFICATE, "Fail to get certificate");
    }
    return 0;
  });
}

int OMKICertificateService::getCertificateList(int media, char **out) {
  MethodTrace trace(__FILE__, "OMKICertificateService::getCertificateList", __LINE__);
  return omkEdge(trace, OMK_ERR_SERVICE_CERTIFICATE_LIST, [&]() -> int {
    // Listing is more than a read, since it decides what a later getCertificate can find. It
    // therefore takes the same lock as saving.
    const std::lock_guard guard(storeLock());
    if (!m_retrieve || m_retrieve->getCertificateList(media, out) != 0) {
      return trace.fail(OMK_ERR_SERVICE_CERTIFICATE_LIST, "Fail to get certificate list");
    }
    return 0;
  });
}

int OMKICertificateService::getCertificateHexString(OMKICertificate *certificate, char **certificateHex,
                                                    char **keyHex, char **kmCertificateHex, char **kmKeyHex) {
  MethodTrace trace(__FILE__, "OMKICertificateService::getCertificateHexString", __LINE__);
  return omkEdge(trace, 0, [&]() -> int {
    // All four outputs are required and tested before any part is copied, so a bad call writes
    // none of them.
    if (certificate == nullptr || certificateHex == nullptr || keyHex == nullptr || kmCertificateHex == nullptr ||
        kmKeyHex == nullptr) {
      return trace.fail(OMK_ERR_INVALID_PARAMETER, "Invalid input parameter");
    }
    omk::ScopedBin parts[4];
    // Every copy counts: a part missing from the export would come back as a different certificate.
    if (const int status = copyParts(*certificate, parts); status != 0) {
      return trace.fail(status, "get certificate binary failed");
    }

    // The order is the one copyParts fills: signing certificate, signing key, KM certificate, KM
    // key. Index i ties part, output and message together, so a change of order has to be made in
    // all of them.
    char **const outs[] = {certificateHex, keyHex, kmCertificateHex, kmKeyHex};
    const char *const wordings[] = {"certificate to hex failed", "key to hex failed", "kmcert to hex failed",
                                    "kmkey to hex failed"};
    for (size_t i = 0; i < 4; ++i) {
      // The toolkit's code is returned as it is. The outputs are filled one by one: when i = 2
      // fails, certificateHex and keyHex have already been handed to the toolkit and converted,
      // and kmKeyHex is not reached.
      if (const int code = VLT_BinToHex(parts[i]->value, parts[i]->length, outs[i]); code != 0) {
        return trace.fail(code, wordings[i]);
      }
    }
    return 0;
  });
}

int OMKICertificateService::getCertificate(const char *certificateHex, const char *keyHex,
                                           const char *kmCertificateHex, const char *kmKeyHex,
                                           OMKICertificate **out) {
  MethodTrace trace(__FILE__, "OMKICertificateService::getCertificate", __LINE__);
  return omkEdge(trace, OMK_ERR_SERVICE_GET_CERTIFICATE, [&]() -> int {
    if (out == nullptr) return trace.fail(OMK_ERR_INVALID_PARAMETER, "Invalid input parameter");
    // Lives until the body returns, so the decoded bytes stay valid during initialize and are
    // wiped on every way out.
    DecodedBytes parts[4];
    const char *const texts[] = {certificateHex, keyHex, kmCertificateHex, kmKeyHex};
    for (size_t i = 0; i < 4; ++i) {
      // All four texts are decoded before the certificate object is created, so a text that fails
      // to decode leaves *out unwritten and returns the toolkit's code.
      if (const int code = parts[i].decode(texts[i]); code != 0) return trace.fail(code, "Fail to get certificate");
    }
    auto *certificate = new OMKICertificate;
    *out = certificate;
    const int status = certificate->initialize(parts[0].bytes(), parts[0].length(), parts[1].bytes(), parts[1].length(),
                                               parts[2].bytes(), parts[2].length(), parts[3].bytes(), parts[3].length());
    if (status != 0) return trace.fail(status, "Fail to get certificate");
    return 0;
  });
}

int OMKICertificateService::saveCertificate(int media, OMKICertificate *certificate) {
  MethodTrace trace(__FILE__, "OMKICertificateService::saveCertificate", __LINE__);
  return omkEdge(trace, OMK_ERR_SERVICE_SAVE_CERTIFICATE, [&]() -> int {
    // Keeps listings through this service from reading a medium while the files of a certificate
    // on it are being replaced.
    const std::lock_guard guard(storeLock());
    // Takes the store from getInstance, not from m_retrieve, so saving does not depend on what the
    // constructor managed to create.
    if (OMKCertificateDB::getInstance()->saveCertificate(certificate, media) != 0) {
      return trace.fail(OMK_ERR_SERVICE_SAVE_CERTIFICATE, "Fail to save certificate");
    }
    return 0;
  });
}
