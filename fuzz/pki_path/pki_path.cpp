// Path validation of a chain whose certificates come from outside (the relay's certificate and a
// peer's chain). The input is up to three certificates, each behind a 2-byte length: the target,
// an intermediate and a trust anchor. Validation must answer without crashing whatever they hold,
// and never accept a target that is not a certificate.
#include <cstdlib>
#include <vector>

#include "VortaAcPKI.h"

namespace {

struct Lists {
  VLT_PVD_OBJECT_LIST *trusted = VLT_PVD_ObjectList_New();
  VLT_PVD_OBJECT_LIST *intermediates = VLT_PVD_ObjectList_New();
  ~Lists() {
    VLT_PVD_ObjectList_Free(trusted);
    VLT_PVD_ObjectList_Free(intermediates);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<VLT_BIN> parts;
  for (size_t at = 0; parts.size() < 3 && at + 2 <= size;) {
    const size_t n = std::min<size_t>(size_t{data[at]} << 8 | data[at + 1], size - at - 2);
    parts.push_back(VLT_BIN{static_cast<uint32_t>(n), const_cast<uint8_t *>(data + at + 2)});
    at += 2 + n;
  }
  if (parts.empty()) return 0;
  Lists lists;
  if (parts.size() > 1) VLT_PVD_ObjectList_Add(lists.intermediates, &parts[1]);
  if (parts.size() > 2) VLT_PVD_ObjectList_Add(lists.trusted, &parts[2]);
  const VLT_PVD_REQUEST request{&parts[0], lists.trusted, lists.intermediates};
  const VLT_PVD_OPTIONS options{VLT_PVD_CHECK_SIGNATURE_AND_VALIDITY, 0, 1'800'000'000};
  const int rc = VLT_PVD_VerifyCertPath(&request, &options);
  VLT_ASN_PDU *pdu = nullptr;
  if (rc == 0 && VLT_ASN_DecodePDU(&pdu, &parts[0], VLT_ASN_CERTIFICATE) != 0) std::abort();
  VLT_ASN_FreePDU(pdu, VLT_ASN_CERTIFICATE);
  return 0;
}
