#include "certificate.h"

#include "context.h"

namespace vlt {

X509Ptr decodeCertificate(der::Span bytes, der::Span *element) {
  der::Span first;
  if (!der::firstElement(bytes, first) || first[0] != der::kSequence) return nullptr;
  X509Ptr x(X509_new_ex(libctx(), nullptr));
  if (!x) return nullptr;
  const unsigned char *p = first.data();
  // d2i fills the object made in our context, and frees it when decoding fails.
  X509 *raw = x.release();
  if (d2i_X509(&raw, &p, static_cast<long>(first.size())) == nullptr) return nullptr;
  x.reset(raw);
  if (p != first.data() + first.size()) return nullptr;
  if (element != nullptr) *element = first;
  return x;
}

Bytes subjectPublicKeyInfo(X509 *certificate) {
  const X509_PUBKEY *key = X509_get_X509_PUBKEY(certificate);
  Bytes out;
  if (key == nullptr || !encodeDer(key, i2d_X509_PUBKEY, out)) return {};
  return out;
}

}  // namespace vlt
