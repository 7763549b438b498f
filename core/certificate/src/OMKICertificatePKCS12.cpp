// The certificate set in and out of PKCS#12: keys travel in the encrypted form they are stored in.
#include <cstring>
#include <memory>

#include "OMKEdge.h"
#include "OMKErrorCodes.h"
#include "OMKICertificate.h"
#include "OMKLogger.h"
#include "VortaAcIO.h"
#include "omk/owner.h"

namespace {

using BagList = omk::Owner<PFXBag, VLT_PFXBag_Free>;

// Used to leave out a pair of which either half has no content.
bool isEmpty(const VLT_BIN &bin) { return bin.length == 0 || bin.value == nullptr; }

// The length comes from strlen, so the terminator is not part of the password. The pointer must
// not be null; both callers check that first.
int setPassword(VLT_BIN *bin, const char *password) {
  return VLT_BIN_Set(bin, reinterpret_cast<const unsigned char *>(password), static_cast<uint32_t>(std::strlen(password)));
}

// Copies a certificate and its key into a bag (or out of one); the first failing copy's code.
int copyPair(VLT_BIN *certificate, VLT_BIN *key, const VLT_BIN &fromCertificate, const VLT_BIN &fromKey) {
  // The key is copied only after the certificate succeeded, so a non-zero result can mean that the
  // certificate is already in place.
  const int status = VLT_BIN_Copy(certificate, &fromCertificate);
  return status != 0 ? status : VLT_BIN_Copy(key, &fromKey);
}

}  // namespace

// Builds a list with the signing pair in the head bag and the key management pair behind it, then
// encodes the list under the password. *out is written only on success, and the caller then owns
// the result.
int OMKICertificate::getPKCS12(VLT_BIN **out, const char *password) {
  MethodTrace trace(__FILE__, "OMKICertificate::getPKCS12", __LINE__);
  return omkEdge(trace, 0, [&]() -> int {
    if (out == nullptr || password == nullptr) return trace.fail(OMK_ERR_INVALID_PARAMETER, "Invalid input parameter");
    BagList bags(VLT_PFXBag_New());
    if (!bags) return trace.fail(OMK_ERR_ALLOCATE, OMK_LOG_FATAL, "[%d][%s]", OMK_ERR_ALLOCATE, "Fail to allocate memory");

    int status = 0;
    // Both halves must be present. A certificate without its key, or the reverse, is passed over
    // without an error.
    if (!isEmpty(*m_signCertificate.get()) && !isEmpty(*m_signKey.get())) {
      status = copyPair(&bags->certificate, &bags->privateKey, *m_signCertificate.get(), *m_signKey.get());
      if (status != 0) return trace.fail(status, "BIN copy Error");
    }
    // This pair goes into a second bag linked behind the head, which keeps the two pairs apart in
    // the encoded list.
    if (!isEmpty(*m_kmCertificate.get()) && !isEmpty(*m_kmKey.get())) {
      bags->next = VLT_PFXBag_New();
      if (bags->next == nullptr) {
        return trace.fail(OMK_ERR_ALLOCATE, OMK_LOG_FATAL, "[%d][%s]", OMK_ERR_ALLOCATE, "Fail to allocate memory");
      }
      status = copyPair(&bags->next->certificate, &bags->next->privateKey, *m_kmCertificate.get(), *m_kmKey.get());
      if (status != 0) return trace.fail(status, "BIN copy Error");
    }

    omk::ScopedBin passwordBin;
    status = setPassword(passwordBin.get(), password);
    if (status != 0) return trace.fail(status, "Bin set error");
    // The owner holds the buffer until release(), so a failed encode frees it and leaves the
    // caller's pointer alone.
    omk::BinPtr pfx = omk::makeBin();
    if (!pfx) return trace.fail(OMK_ERR_ALLOCATE, OMK_LOG_FATAL, "[%d][%s]", OMK_ERR_ALLOCATE, "Fail to allocate memory");
    status = VLT_PKCS12_EncodePFXEx(pfx.get(), VLT_PKCS12_PBES2_AES256, 0, 0, 0, 0, 0, passwordBin.get(), bags.get());
    if (status != 0) return trace.fail(status, OMK_LOG_FATAL, "[%d][%s]", status, "Fail to PKCS12 encode");
    *out = pfx.release();
    return 0;
  });
}

// Decodes the container into a list of bags and files each pair under the usage its certificate
// declares. Pairs are stored as the loop goes, so a failure at a later bag leaves the earlier ones
// in place.
int OMKICertificate::setPKCS12(VLT_BIN *pfx, const char *password) {
  MethodTrace trace(__FILE__, "OMKICertificate::setPKCS12", __LINE__);
  return omkEdge(trace, 0, [&]() -> int {
    if (pfx == nullptr || password == nullptr) return trace.fail(OMK_ERR_INVALID_PARAMETER, "Invalid input parameter");
    // The decoder gets a copy, so the caller's buffer is never handed to it.
    omk::ScopedBin work;
    int status = VLT_BIN_Copy(work.get(), pfx);
    if (status != 0) return trace.fail(status, "BIN copy Error");
    omk::ScopedBin passwordBin;
    status = setPassword(passwordBin.get(), password);
    if (status != 0) return trace.fail(status, "Bin set error");

    BagList bags(VLT_PFXBag_New());
    if (!bags) return trace.fail(OMK_ERR_ALLOCATE, OMK_LOG_FATAL, "[%d][%s]", OMK_ERR_ALLOCATE, "Fail to allocate memory");
    int count = 0;
    status = VLT_PKCS12_DecodePFXEx(&count, 0, 0, 0, 0, 0, work.get(), passwordBin.get(), bags.get());
    if (status != 0) return trace.fail(status, "Fail to PKCS12 Decode");

    // If two bags resolve to the same usage, the later one replaces the earlier.
    for (PFXBag *bag = bags.get(); bag != nullptr; bag = bag->next) {
      CertInfo info;
      // Zeroed for each bag so that a field the extraction does not fill reads as absent to the
      // getters, which treat zero and empty text as no value.
      std::memset(&info, 0, sizeof info);
      // Done before anything is stored, so a certificate that cannot be parsed does not touch the
      // slots for its own bag.
      if (extractCertificate(&bag->certificate, &info) != 0) {
        return trace.fail(OMK_ERR_CERT_EXTRACT, "Fail to extract certificate");
      }
      // A certificate with both key usages is the signing certificate.
      OMKCertificateUsage usage = OMK_SIGN;
      bool parsed = true;
      // The order of the tests matters: a description naming both usages must stop here, and only
      // one with keyEncipherment alone reaches the next branch.
      if (std::strstr(info.keyUsageDescription, "digitalSignature") != nullptr) {
        usage = OMK_SIGN;
      } else if (std::strstr(info.keyUsageDescription, "keyEncipherment") != nullptr) {
        usage = OMK_KM;
      } else {
        parsed = false;  // the pair goes into the signing slots; the signing record stays as it was
      }
      if (parsed) m_certInfo[slotOf(usage)] = info;
      status = copyPair(certificateSlot(usage), keySlot(usage), bag->certificate, bag->privateKey);
      if (status != 0) return trace.fail(status, "BIN copy Error");
      // Runs on the stored record, after the assignment above, to bring the UTF-8 texts in line
      // with it. Without a recognised usage the record did not change, so this is skipped too.
      if (parsed && encodeUTF8(&m_certInfo[slotOf(usage)], usage) != 0) {
        return trace.fail(OMK_ERR_CERT_ENCODE_UTF8, "Fail to encode utf-8");
      }
    }
    return 0;
  });
}
