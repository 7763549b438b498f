// Certificate path validation: signatures and validity periods up to a trusted certificate.
#include <openssl/x509_vfy.h>

#include <vector>

#include "certificate.h"
#include "context.h"

// Owns decoded certificates. The same type serves as a request's trusted list and as its list of
// intermediates.
struct VLT_PVD_OBJECT_LIST {
  std::vector<vlt::X509Ptr> certificates;
};

namespace vlt {
namespace {

// Folds libcrypto's verification errors into four path codes; an error not listed here, such as a
// path that is too long, becomes VLT_ERR_PKI_PATH_FAILED.
int mapVerifyError(int error) {
  switch (error) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
      return VLT_ERR_PKI_PATH_EXPIRED;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
      return VLT_ERR_PKI_PATH_SIGNATURE;
    // No way up to a trusted certificate: an issuer is not found, or the path ends in a
    // self-signed certificate that is not among the trusted ones.
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      return VLT_ERR_PKI_PATH_UNTRUSTED;
    default:
      return VLT_ERR_PKI_PATH_FAILED;
  }
}

// Relies on VLT_PVD_VerifyCertPath having ruled out a null target and a null trusted list.
int verify(const VLT_PVD_REQUEST &request, const VLT_PVD_OPTIONS &options) {
  X509Ptr target = decodeCertificate(view(request.target));
  if (!target) return VLT_ERR_PKI_BAD_CERTIFICATE;
  X509StorePtr store(X509_STORE_new());
  X509sPtr untrusted(sk_X509_new_null());
  if (!store || !untrusted) return VLT_ERR_PKI_NO_MEMORY;
  for (const auto &c : request.trusted->certificates)
    if (X509_STORE_add_cert(store.get(), c.get()) != 1) return VLT_ERR_PKI_CRYPTO;
  // Intermediates only help to build the path and give no trust themselves. The stack takes its
  // own reference to each, so the request's list keeps its certificates.
  if (request.intermediates != nullptr)
    for (const auto &c : request.intermediates->certificates)
      if (!X509_add_cert(untrusted.get(), c.get(), X509_ADD_FLAG_UP_REF)) return VLT_ERR_PKI_NO_MEMORY;
  // Declared last so that it is destroyed first: the context uses store, target and untrusted
  // without owning them.
  X509StoreCtxPtr ctx(X509_STORE_CTX_new_ex(libctx(), nullptr));
  if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), target.get(), untrusted.get()) != 1)
    return VLT_ERR_PKI_CRYPTO;
  // A trusted certificate need not be a self-signed root: the path ends at any listed one.
  X509_STORE_CTX_set_flags(ctx.get(), X509_V_FLAG_PARTIAL_CHAIN);
  // Flags and time must follow X509_STORE_CTX_init, which sets the context's parameters afresh. A
  // checkTime of 0 leaves the current time in force.
  if (options.checkTime != 0) X509_STORE_CTX_set_time(ctx.get(), 0, static_cast<time_t>(options.checkTime));
  if (X509_verify_cert(ctx.get()) == 1) return 0;
  return mapVerifyError(X509_STORE_CTX_get_error(ctx.get()));
}

}  // namespace
}  // namespace vlt

using namespace vlt;

extern "C" {

VLT_PVD_OBJECT_LIST *VLT_PVD_ObjectList_New(void) {
  // An exception must not reach the C caller, so a failed allocation becomes null.
  try {
    return new VLT_PVD_OBJECT_LIST;
  } catch (...) {
    return nullptr;
  }
}

void VLT_PVD_ObjectList_Free(VLT_PVD_OBJECT_LIST *list) { delete list; }

int VLT_PVD_ObjectList_Add(VLT_PVD_OBJECT_LIST *list, const VLT_BIN *certificate) {
  return guarded([&]() -> int {
    if (list == nullptr || certificate == nullptr) return VLT_ERR_PKI_INVALID_ARGUMENT;
    X509Ptr x = decodeCertificate(view(certificate));
    if (!x) return VLT_ERR_PKI_BAD_CERTIFICATE;
    list->certificates.push_back(std::move(x));
    return 0;
  });
}

int VLT_PVD_VerifyCertPath(const VLT_PVD_REQUEST *request, const VLT_PVD_OPTIONS *options) {
  return guarded([&]() -> int {
    if (request == nullptr || options == nullptr || request->target == nullptr || request->trusted == nullptr)
      return VLT_ERR_PKI_INVALID_ARGUMENT;
    if (options->checks != VLT_PVD_CHECK_SIGNATURE_AND_VALIDITY) return VLT_ERR_PKI_UNSUPPORTED_ALGORITHM;
    // With no trusted certificate no path can end, so the answer comes before the target is even
    // decoded.
    if (request->trusted->certificates.empty()) return VLT_ERR_PKI_PATH_UNTRUSTED;
    return verify(*request, *options);
  });
}

}  // extern "C"
