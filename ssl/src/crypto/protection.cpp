#include "protection.h"

#include <algorithm>

#include "codes.h"
#include "constant_time.h"
#include "digest.h"
#include "omk/bytes.h"

namespace omk::ssl::crypto {
namespace {

constexpr size_t kSsl3Pad[] = {48, 40};  // pad1 / pad2 repeat count: MD5, other hashes
constexpr size_t kMaxPadding = 256;      // a padding-length byte plus up to 255 padding bytes

size_t ssl3PadLength(int hash) { return hash == QC_HASH_MD5 ? kSsl3Pad[0] : kSsl3Pad[1]; }

// Compression-function calls a 64-byte-block hash makes for a message of total bytes
// (the final block carries the 0x80 byte and the 8-byte length).
size_t hashBlocks(size_t total) { return (total + 8) / QC_HASH_BLOCK_LENGTH + 1; }

// Copies the MAC that starts at the secret offset start of record (its last byte before n) into out,
// reading every byte where it could start, so the memory touched does not depend on start.
void extractMac(std::span<const uint8_t> record, size_t start, size_t maxStart, size_t macLength, uint8_t *out) {
  uint8_t rotated[QC_MAX_DIGEST_LENGTH] = {};
  const size_t scanStart = maxStart > kMaxPadding - 1 ? maxStart - (kMaxPadding - 1) : 0;
  const size_t end = start + macLength;
  size_t inMac = 0;
  size_t rotateOffset = 0;
  for (size_t i = scanStart, j = 0; i < maxStart + macLength; ++i) {
    const size_t started = ct::eq(i, start);
    inMac |= started;
    inMac &= ct::lt(i, end);
    rotateOffset |= j & started;
    rotated[j] |= static_cast<uint8_t>(record[i] & inMac);
    ++j;
    j &= ct::lt(j, macLength);
  }
  // out[k] = rotated[(k + rotateOffset) mod macLength], walking every pair.
  std::fill_n(out, macLength, uint8_t{0});
  for (size_t k = 0; k < macLength; ++k) {
    size_t from = k + rotateOffset;
    from -= macLength & ct::ge(from, macLength);
    for (size_t i = 0; i < macLength; ++i) out[k] |= static_cast<uint8_t>(rotated[i] & ct::eq(i, from));
  }
  QC_Memory_Wipe(rotated, sizeof rotated);
}

}  // namespace

RecordProtection::RecordProtection(RecordProtection &&other) noexcept { *this = std::move(other); }

RecordProtection &RecordProtection::operator=(RecordProtection &&other) noexcept {
  if (this == &other) return *this;
  reset();
  active_ = other.active_;
  version_ = other.version_;
  suite_ = other.suite_;
  sequence_ = other.sequence_;
  hmac_ = other.hmac_;
  ssl3Inner_ = other.ssl3Inner_;
  ssl3Outer_ = other.ssl3Outer_;
  key_ = std::move(other.key_);
  iv_ = std::move(other.iv_);
  stream_ = other.stream_;
  other.stream_ = QC_CIPHER_STATE{};  // the stream now belongs here
  other.reset();
  return *this;
}

void RecordProtection::reset() {
  QC_Cipher_State_Free(&stream_);
  QC_Memory_Wipe(&hmac_, sizeof hmac_);
  QC_Memory_Wipe(&ssl3Inner_, sizeof ssl3Inner_);
  QC_Memory_Wipe(&ssl3Outer_, sizeof ssl3Outer_);
  key_ = Secret{};
  iv_ = Secret{};
  active_ = false;
  suite_ = nullptr;
  sequence_ = 0;
}

int RecordProtection::init(Version version, const SuiteParams &suite, const KeyMaterial &keys, Sender sender) {
  const bool client = sender == Sender::Client;
  return init(version, suite, client ? keys.clientMac : keys.serverMac, client ? keys.clientKey : keys.serverKey,
              client ? keys.clientIv : keys.serverIv);
}

int RecordProtection::init(Version version, const SuiteParams &suite, std::span<const uint8_t> macSecret,
                           std::span<const uint8_t> key, std::span<const uint8_t> iv) {
  reset();
  if (suite.kind == CipherKind::Null) return codes::kUnknownCipher;
  if (suite.kind == CipherKind::Block && QC_Cipher_BlockLength(suite.cipher) != suite.blockSize)
    return codes::kUnknownCipher;
  if (suite.kind == CipherKind::Stream && suite.cipher != QC_CIPHER_RC4) return codes::kUnknownCipher;
  const size_t macLength = QC_Hash_Length(suite.macHash);
  if (macLength == 0 || macLength != suite.macLength) return codes::kUnknownHash;
  const size_t keyLength = suite.exportable ? 16 : suite.keyMaterial;
  if (macSecret.size() != macLength || key.size() != keyLength || iv.size() != suite.ivLength)
    return codes::kInvalidInput;

  bool ok;
  if (version == Version::Tls10) {
    ok = QC_HMAC_Init(&hmac_, macSecret.data(), static_cast<uint32_t>(macSecret.size()), suite.macHash) == 0;
  } else {
    const std::vector<uint8_t> pad1(ssl3PadLength(suite.macHash), 0x36);
    const std::vector<uint8_t> pad2(pad1.size(), 0x5C);
    ok = QC_Hash_Init(&ssl3Inner_, suite.macHash) == 0 && hashParts(ssl3Inner_, {macSecret, pad1}) &&
         QC_Hash_Init(&ssl3Outer_, suite.macHash) == 0 && hashParts(ssl3Outer_, {macSecret, pad2});
  }
  if (ok && suite.kind == CipherKind::Stream) {
    ok = QC_Cipher_Encrypt_Init(&stream_, key.data(), static_cast<uint32_t>(key.size()), suite.cipher) == 0;
  } else if (ok) {
    key_ = makeSecret(key);
    iv_ = makeSecret(iv);
  }
  if (!ok) {
    reset();
    return codes::kCryptoLibFailed;
  }
  version_ = version;
  suite_ = &suite;
  active_ = true;
  return codes::kOk;
}

size_t RecordProtection::overhead() const {
  if (!active_) return 0;
  return suite_->macLength + (suite_->kind == CipherKind::Block ? suite_->blockSize : 0);
}

int RecordProtection::computeMac(uint8_t type, uint16_t recordVersion, std::span<const uint8_t> data,
                                 size_t maxDataLength, uint8_t *mac) {
  omk::ByteWriter header;
  header.u64(sequence_);
  header.u8(type);
  if (version_ == Version::Tls10) header.u16(recordVersion);
  header.u16(static_cast<uint16_t>(data.size()));
  const auto &head = header.data();
  const uint32_t size = suite_->macLength;
  size_t prefix;
  bool ok;
  if (version_ == Version::Tls10) {
    prefix = QC_HASH_BLOCK_LENGTH;  // the key xor ipad block
    QC_HMAC_STATE h = hmac_;
    uint32_t n = size;
    ok = QC_HMAC_Update(&h, head.data(), static_cast<uint32_t>(head.size())) == 0 &&
         QC_HMAC_Update(&h, data.data(), static_cast<uint32_t>(data.size())) == 0 && QC_HMAC_Final(&h, mac, &n) == 0;
  } else {
    prefix = size + ssl3PadLength(suite_->macHash);
    QC_HASH_STATE inner = ssl3Inner_;
    QC_HASH_STATE outer = ssl3Outer_;
    uint8_t digest[QC_MAX_DIGEST_LENGTH];
    ok = hashParts(inner, {head, data}) && finishHash(inner, std::span<uint8_t>(digest, size)) &&
         hashParts(outer, {std::span<const uint8_t>(digest, size)}) && finishHash(outer, std::span<uint8_t>(mac, size));
    QC_Memory_Wipe(digest, sizeof digest);
  }
  // Make up the compression calls a longer message would have needed, so the time taken does not
  // tell how much padding a CBC record carried.
  const size_t extra = hashBlocks(prefix + head.size() + maxDataLength) - hashBlocks(prefix + head.size() + data.size());
  static const uint8_t kZeros[kMaxPadding + QC_HASH_BLOCK_LENGTH] = {};
  QC_HASH_STATE dummy;
  ok = QC_Hash_Init(&dummy, suite_->macHash) == 0 &&
       QC_Hash_Update(&dummy, kZeros, static_cast<uint32_t>(std::min(extra * QC_HASH_BLOCK_LENGTH, sizeof kZeros))) == 0 &&
       ok;
  ++sequence_;
  return ok ? codes::kOk : codes::kCryptoLibFailed;
}

int RecordProtection::protect(uint8_t type, uint16_t recordVersion, std::span<const uint8_t> fragment,
                              std::vector<uint8_t> &out) {
  out.clear();
  if (!active_) return codes::kInvalidInput;
  if (fragment.size() + overhead() > 0xFFFF) return codes::kInvalidInput;
  const size_t n = fragment.size();
  const size_t macLength = suite_->macLength;
  const size_t block = suite_->blockSize;
  const size_t padding = suite_->kind == CipherKind::Block ? (block - (n + macLength + 1) % block) % block : 0;
  const size_t total = n + macLength + (suite_->kind == CipherKind::Block ? padding + 1 : 0);
  out.resize(total);
  std::copy(fragment.begin(), fragment.end(), out.begin());
  int rc = computeMac(type, recordVersion, fragment, n, out.data() + n);
  if (rc != codes::kOk) {
    out.clear();
    return rc;
  }
  bool ok;
  if (suite_->kind == CipherKind::Block) {
    std::fill(out.begin() + static_cast<ptrdiff_t>(n + macLength), out.end(), static_cast<uint8_t>(padding));
    const QC_CIPHER_PARAM param{QC_MODE_CBC, iv_.data(), static_cast<uint32_t>(iv_.size()), QC_CIPHER_FLAG_NO_PADDING};
    uint32_t written = static_cast<uint32_t>(total);
    ok = QC_Cipher_Encrypt(out.data(), &written, out.data(), static_cast<uint32_t>(total), key_.data(),
                           static_cast<uint32_t>(key_.size()), suite_->cipher, &param) == 0 &&
         written == total;
    // No explicit IV: the last ciphertext block chains into the next record.
    if (ok) std::copy(out.end() - static_cast<ptrdiff_t>(block), out.end(), iv_.begin());
  } else {
    ok = QC_Cipher_Encrypt_Update(&stream_, out.data(), out.data(), static_cast<uint32_t>(total)) == 0;
  }
  if (!ok) {
    QC_Memory_Wipe(out.data(), out.size());
    out.clear();
    return codes::kCryptoLibFailed;
  }
  return codes::kOk;
}

int RecordProtection::unprotect(uint8_t type, uint16_t recordVersion, std::span<uint8_t> fragment,
                                size_t &plaintextLength) {
  plaintextLength = 0;
  if (!active_) return codes::kInvalidInput;
  return suite_->kind == CipherKind::Block ? unprotectBlock(type, recordVersion, fragment, plaintextLength)
                                           : unprotectStream(type, recordVersion, fragment, plaintextLength);
}

int RecordProtection::unprotectStream(uint8_t type, uint16_t recordVersion, std::span<uint8_t> fragment,
                                      size_t &plaintextLength) {
  const size_t macLength = suite_->macLength;
  if (fragment.size() < macLength) return codes::kMallocFailed;
  if (QC_Cipher_Decrypt_Update(&stream_, fragment.data(), fragment.data(), static_cast<uint32_t>(fragment.size())) != 0)
    return codes::kCryptoLibFailed;
  const size_t length = fragment.size() - macLength;
  uint8_t expected[QC_MAX_DIGEST_LENGTH];
  int rc = computeMac(type, recordVersion, fragment.first(length), length, expected);
  if (rc != codes::kOk) return rc;
  if (!constantTimeEqual(std::span<const uint8_t>(expected, macLength), fragment.subspan(length, macLength)))
    return codes::kBadRecordMac;
  plaintextLength = length;
  return codes::kOk;
}

int RecordProtection::unprotectBlock(uint8_t type, uint16_t recordVersion, std::span<uint8_t> fragment,
                                     size_t &plaintextLength) {
  const size_t n = fragment.size();
  const size_t macLength = suite_->macLength;
  const size_t block = suite_->blockSize;
  if (n == 0) return codes::kMallocFailed;
  if (n % block != 0) return codes::kCryptoLibFailed;  // the cipher takes whole blocks only

  uint8_t nextIv[QC_MAX_BLOCK_LENGTH];
  std::copy(fragment.end() - static_cast<ptrdiff_t>(block), fragment.end(), nextIv);
  const QC_CIPHER_PARAM param{QC_MODE_CBC, iv_.data(), static_cast<uint32_t>(iv_.size()), QC_CIPHER_FLAG_NO_PADDING};
  uint32_t written = static_cast<uint32_t>(n);
  if (QC_Cipher_Decrypt(fragment.data(), &written, fragment.data(), static_cast<uint32_t>(n), key_.data(),
                        static_cast<uint32_t>(key_.size()), suite_->cipher, &param) != 0 ||
      written != n)
    return codes::kCryptoLibFailed;
  std::copy_n(nextIv, block, iv_.begin());

  const size_t padding = fragment[n - 1];
  size_t good;  // all ones while the padding is sound
  if (version_ == Version::Ssl30) {
    // SSL 3.0 leaves the padding bytes arbitrary; only the length is bounded.
    if (padding >= block) return codes::kRecordDecryptFailed;
    if (n < padding + 1 + macLength) return codes::kMallocFailed;
    good = ~size_t{0};
  } else {
    // Only the public length decides this early exit; everything after takes the same path.
    if (n < macLength + 1) return codes::kMallocFailed;
    good = ct::ge(n, padding + 1 + macLength);
    // Every padding byte must hold the padding length. Walk the longest padding the record could
    // carry, whatever it actually carries.
    const size_t walk = std::min(kMaxPadding, n);
    for (size_t i = 1; i < walk; ++i) {
      const size_t inPadding = ct::ge(padding, i);
      good &= ~inPadding | ct::isZero(size_t{fragment[n - 1 - i]} ^ padding);
    }
  }
  // A bad padding is handled as a zero-length one, so the MAC is still computed and fails.
  const size_t maxLength = n - macLength - 1;
  const size_t length = ct::select(good, n - macLength - 1 - padding, maxLength);

  uint8_t received[QC_MAX_DIGEST_LENGTH];
  uint8_t expected[QC_MAX_DIGEST_LENGTH];
  extractMac(fragment, length, maxLength, macLength, received);
  int rc = computeMac(type, recordVersion, fragment.first(length), maxLength, expected);
  if (rc != codes::kOk) return rc;
  const size_t macGood = ct::eq(static_cast<size_t>(QC_Memory_Equal(received, expected, macLength)), 1);
  if ((good & macGood) == 0) return codes::kBadRecordMac;
  plaintextLength = length;
  return codes::kOk;
}

}  // namespace omk::ssl::crypto
