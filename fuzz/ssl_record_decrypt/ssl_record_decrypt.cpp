// Received records under every suite with a protection path and both versions. The first byte
// picks the suite (bits 0-2), the version (bit 3) and the mode (bit 4):
//   open:  the rest is a received fragment; it must be refused with a record-layer code or yield a
//          plaintext no longer than itself.
//   seal:  bytes 1-2 give a position and byte 3 a mask; the rest is a plaintext that is protected,
//          changed at that position when the mask is not 0, and read back: unchanged it must give
//          the plaintext again, changed it must be refused (except under SSL 3.0 in a last block
//          made only of padding, whose bytes that version leaves unchecked).
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "crypto/codes.h"
#include "crypto/protection.h"

using namespace omk::ssl::crypto;
namespace codes = omk::ssl::codes;

namespace {

constexpr uint16_t kSuites[] = {0x0003, 0x0004, 0x0005, 0x0009, 0x000A, 0x002F, 0x0096, 0x010A};

std::vector<uint8_t> fixed(size_t n, uint8_t seed) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(seed + 29 * i);
  return out;
}

void arm(RecordProtection &p, Version version, const SuiteParams &suite) {
  if (p.init(version, suite, fixed(suite.macLength, 1), fixed(suite.exportable ? 16 : suite.keyMaterial, 2),
             fixed(suite.ivLength, 3)) != codes::kOk)
    std::abort();
}

bool recordLayerCode(int rc) {
  return rc == codes::kBadRecordMac || rc == codes::kRecordDecryptFailed || rc == codes::kMallocFailed ||
         rc == codes::kCryptoLibFailed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const SuiteParams &suite = *findSuite(kSuites[data[0] & 7]);
  const Version version = (data[0] & 8) ? Version::Tls10 : Version::Ssl30;
  const uint16_t recordVersion = version == Version::Tls10 ? 0x0301 : 0x0300;
  RecordProtection reader;
  arm(reader, version, suite);

  if ((data[0] & 16) == 0) {
    std::vector<uint8_t> fragment(data + 1, data + size);
    if (fragment.size() > kMaxRecordFragment) return 0;
    size_t length = 0;
    const int rc = reader.unprotect(23, recordVersion, fragment, length);
    if (rc == codes::kOk ? length > fragment.size() : !recordLayerCode(rc)) std::abort();
    return 0;
  }

  if (size < 4) return 0;
  const size_t position = size_t{data[1]} << 8 | data[2];
  const uint8_t mask = data[3];
  const std::span<const uint8_t> plain(data + 4, size - 4);
  if (plain.size() + 64 > kMaxRecordFragment) return 0;
  RecordProtection writer;
  arm(writer, version, suite);
  std::vector<uint8_t> record;
  if (writer.protect(23, recordVersion, plain, record) != codes::kOk) std::abort();
  const size_t at = position % record.size();
  record[at] ^= mask;
  const bool uncheckedPadding = version == Version::Ssl30 && suite.kind == CipherKind::Block &&
                                (plain.size() + suite.macLength) % suite.blockSize == 0 &&
                                at >= record.size() - suite.blockSize;
  size_t length = 0;
  const int rc = reader.unprotect(23, recordVersion, record, length);
  if (mask == 0) {
    if (rc != codes::kOk || length != plain.size() ||
        !std::equal(plain.begin(), plain.end(), record.begin()))
      std::abort();
  } else if (!recordLayerCode(rc) && !(uncheckedPadding && rc == codes::kOk)) {
    std::abort();
  }
  return 0;
}
