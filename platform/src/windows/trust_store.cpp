// The system's trusted roots, from the "ROOT" certificate store, as PEM text.
#include "platform/trust_store.h"

#include "wide.h"

#include <wincrypt.h>

namespace platform {

std::string systemRootCertificatesPem() {
  HCERTSTORE store = ::CertOpenSystemStoreW(0, L"ROOT");
  if (store == nullptr) return {};
  std::string pem;
  // Each call frees the context passed to it, so the loop needs no release of its own, even after
  // continue.
  for (PCCERT_CONTEXT c = ::CertEnumCertificatesInStore(store, nullptr); c != nullptr;
       c = ::CertEnumCertificatesInStore(store, c)) {
    DWORD size = 0;
    const DWORD flags = CRYPT_STRING_BASE64HEADER;
    if (!::CryptBinaryToStringA(c->pbCertEncoded, c->cbCertEncoded, flags, nullptr, &size) || size == 0) continue;
    std::string block(size, '\0');
    if (!::CryptBinaryToStringA(c->pbCertEncoded, c->cbCertEncoded, flags, block.data(), &size)) continue;
    // The first call counts the terminating zero in size, the second does not; the resize drops it
    // so that blocks join as plain text.
    block.resize(size);
    pem += block;
  }
  ::CertCloseStore(store, 0);
  return pem;
}

}  // namespace platform
