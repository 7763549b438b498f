// SubjectPublicKeyInfo as the relay's certificate and peers' chains carry it: a key that decodes
// encodes back to the bytes it was read from. The algorithm comes from the identifier alone; the
// length is 0 whenever the key itself cannot be read (a KCDSA key, or a broken RSA one).
#include <cstdlib>
#include <cstring>

#include "VortaAcPKI.h"
#include "omk/vlt_bin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  VLT_BIN der{static_cast<uint32_t>(size), const_cast<uint8_t *>(data)};
  VLT_ASN_PDU *pdu = nullptr;
  if (VLT_ASN_DecodePDU(&pdu, &der, VLT_ASN_SUBJECT_PUBLIC_KEY_INFO) == 0) {
    omk::ScopedBin again;
    if (VLT_ASN_EncodePDU(again.get(), pdu, VLT_ASN_SUBJECT_PUBLIC_KEY_INFO) != 0 || again->length > size ||
        std::memcmp(again->value, data, again->length) != 0)
      std::abort();
    if (pdu->publicKeyBits < 0) std::abort();
    VLT_ASN_FreePDU(pdu, VLT_ASN_SUBJECT_PUBLIC_KEY_INFO);
  }
  return 0;
}
