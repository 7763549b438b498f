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
constexpr uint16_t kTls11 = 0x0302;       // the one-pass cipher treats such records as carrying an IV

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

// sequence ‖ type ‖ version (TLS 1.0 only) ‖ length: what the MAC covers ahead of the data.
omk::ByteWriter macHeader(uint64_t sequence, Version version, uint8_t type, uint16_t recordVersion, size_t length) {
  omk::ByteWriter header;
  header.u64(sequence);
  header.u8(type);
  if (version == Version::Tls10) header.u16(recordVersion);
  header.u16(static_cast<uint16_t>(length));
  return header;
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
  macSecret_ = std::move(other.macSecret_);
  key_ = std::move(other.key_);
  iv_ = std::move(other.iv_);
  cipher_ = other.cipher_;
  other.cipher_ = QC_CIPHER_STATE{};  // the cipher now belongs here
  cipherEncrypts_ = other.cipherEncrypts_;
  onePass_ = other.onePass_;
  other.reset();
  return *this;
}

void RecordProtection::reset() {
  QC_Cipher_State_Free(&cipher_);
  QC_Memory_Wipe(&hmac_, sizeof hmac_);
  QC_Memory_Wipe(&ssl3Inner_, sizeof ssl3Inner_);
  QC_Memory_Wipe(&ssl3Outer_, sizeof ssl3Outer_);
  macSecret_ = Secret{};
  key_ = Secret{};
  iv_ = Secret{};
  cipherEncrypts_ = false;
  onePass_ = false;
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
    ok = QC_Cipher_Encrypt_Init(&cipher_, key.data(), static_cast<uint32_t>(key.size()), suite.cipher) == 0;
  } else if (ok) {
    // Keyed on first use, when the direction is known.
    macSecret_ = makeSecret(macSecret);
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

bool RecordProtection::onePass(uint16_t recordVersion) const { return onePass_ && recordVersion < kTls11; }

bool RecordProtection::armBlockCipher(bool encrypt) {
  if (cipher_.engine != nullptr && cipherEncrypts_ == encrypt) return true;
  // A protector used both ways (tests do) keeps one chain: the IV carries over.
  uint8_t iv[QC_MAX_BLOCK_LENGTH];
  const auto ivLength = static_cast<uint32_t>(iv_.size());
  if (cipher_.engine != nullptr) {
    if (QC_Cipher_State_IV(&cipher_, iv, ivLength, 0) != 0) return false;
  } else {
    std::copy(iv_.begin(), iv_.end(), iv);
  }
  onePass_ = version_ == Version::Tls10 && suite_->cipher == QC_CIPHER_AES128 && suite_->macHash == QC_HASH_SHA1 &&
             QC_TLS_AES128_SHA1_Init(&cipher_, key_.data(), iv, macSecret_.data(), encrypt ? 1 : 0) == 0;
  const QC_CIPHER_PARAM param{QC_MODE_CBC, iv, ivLength, QC_CIPHER_FLAG_NO_PADDING};
  const bool ok = onePass_ || QC_Cipher_CBC_Init(&cipher_, key_.data(), static_cast<uint32_t>(key_.size()),
                                                 suite_->cipher, &param, encrypt ? 1 : 0) == 0;
  QC_Memory_Wipe(iv, sizeof iv);
  cipherEncrypts_ = encrypt;
  return ok;
}

bool RecordProtection::cbc(bool encrypt, std::span<uint8_t> data) {
  const auto n = static_cast<uint32_t>(data.size());
  if (!onePass_) {
    return (encrypt ? QC_Cipher_Encrypt_Update : QC_Cipher_Decrypt_Update)(&cipher_, data.data(), data.data(), n) == 0;
  }
  // The one-pass cipher takes only its own record form; any other record is a plain pass from the
  // IV where the chain stands, and the chain goes on from that record's last ciphertext block.
  const size_t block = suite_->blockSize;
  uint8_t iv[QC_MAX_BLOCK_LENGTH];
  uint8_t next[QC_MAX_BLOCK_LENGTH];
  if (!encrypt) std::copy(data.end() - static_cast<ptrdiff_t>(block), data.end(), next);
  const QC_CIPHER_PARAM param{QC_MODE_CBC, iv, static_cast<uint32_t>(block), QC_CIPHER_FLAG_NO_PADDING};
  uint32_t written = n;
  bool ok = QC_Cipher_State_IV(&cipher_, iv, static_cast<uint32_t>(block), 0) == 0 &&
            (encrypt ? QC_Cipher_Encrypt : QC_Cipher_Decrypt)(data.data(), &written, data.data(), n, key_.data(),
                                                              static_cast<uint32_t>(key_.size()), suite_->cipher,
                                                              &param) == 0 &&
            written == n;
  if (ok && encrypt) std::copy(data.end() - static_cast<ptrdiff_t>(block), data.end(), next);
  ok = ok && QC_Cipher_State_IV(&cipher_, next, static_cast<uint32_t>(block), 1) == 0;
  QC_Memory_Wipe(iv, sizeof iv);
  return ok;
}

int RecordProtection::computeMac(uint8_t type, uint16_t recordVersion, std::span<const uint8_t> data,
                                 size_t maxDataLength, uint8_t *mac) {
  const omk::ByteWriter header = macHeader(sequence_, version_, type, recordVersion, data.size());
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
  if (suite_->kind == CipherKind::Block && !armBlockCipher(true)) {
    out.clear();
    return codes::kCryptoLibFailed;
  }
  if (suite_->kind == CipherKind::Block && onePass(recordVersion)) {
    const omk::ByteWriter header = macHeader(sequence_++, version_, type, recordVersion, n);
    uint32_t sealed = 0;
    if (QC_TLS_AES128_SHA1_Seal(&cipher_, header.data().data(), out.data(), static_cast<uint32_t>(n),
                                static_cast<uint32_t>(total), &sealed) != 0 ||
        sealed != total) {
      QC_Memory_Wipe(out.data(), out.size());
      out.clear();
      return codes::kCryptoLibFailed;
    }
    return codes::kOk;
  }
  int rc = computeMac(type, recordVersion, fragment, n, out.data() + n);
  if (rc != codes::kOk) {
    out.clear();
    return rc;
  }
  bool ok;
  if (suite_->kind == CipherKind::Block) {
    std::fill(out.begin() + static_cast<ptrdiff_t>(n + macLength), out.end(), static_cast<uint8_t>(padding));
    // No explicit IV: the last ciphertext block chains into the next record.
    ok = cbc(true, out);
  } else {
    ok = QC_Cipher_Encrypt_Update(&cipher_, out.data(), out.data(), static_cast<uint32_t>(total)) == 0;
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
  if (QC_Cipher_Decrypt_Update(&cipher_, fragment.data(), fragment.data(), static_cast<uint32_t>(fragment.size())) != 0)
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

  if (!armBlockCipher(false)) return codes::kCryptoLibFailed;
  if (onePass(recordVersion) && n >= macLength + 1) {
    // The library checks padding and MAC in one pass, in constant time, and fails both alike.
    const omk::ByteWriter header = macHeader(sequence_++, version_, type, recordVersion, n);
    uint32_t length = 0;
    const int rc = QC_TLS_AES128_SHA1_Open(&cipher_, header.data().data(), fragment.data(), static_cast<uint32_t>(n),
                                           &length);
    if (rc == QC_ERR_BAD_RECORD) return codes::kBadRecordMac;
    if (rc != 0) return codes::kCryptoLibFailed;
    plaintextLength = length;
    return codes::kOk;
  }
  if (!cbc(false, fragment)) return codes::kCryptoLibFailed;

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
