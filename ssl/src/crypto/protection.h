// Protection of the records travelling in one direction: MAC, then CBC or RC4 encryption, with the
// direction's sequence number. Pure computation: the caller reads and writes the records.
// The cipher is keyed once for the life of the secrets. Under TLS 1.0, AES-128 with SHA-1 runs
// the MAC and the encryption as one pass where the crypto library has it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "VortaAcCrypto.h"
#include "finished.h"
#include "key_block.h"
#include "secret.h"
#include "suite_params.h"
#include "version.h"

namespace omk::ssl::crypto {

// Largest fragment a record may carry, protected or not.
constexpr size_t kMaxRecordFragment = 16384;

class RecordProtection {
 public:
  RecordProtection() = default;
  ~RecordProtection() { reset(); }
  RecordProtection(const RecordProtection &) = delete;
  RecordProtection &operator=(const RecordProtection &) = delete;
  RecordProtection(RecordProtection &&other) noexcept;
  RecordProtection &operator=(RecordProtection &&other) noexcept;

  // Arms the direction with the suite and the secrets of the side that sends in it: MAC secret,
  // write key and IV (for RC4 suites the stream starts from the key); the sequence number starts
  // at 0. 0; 39021 for a suite without a record protection path (NULL cipher); 39022 for an
  // unknown MAC hash; 39001 for secrets of the wrong length; 39170 when the cipher cannot start.
  int init(Version version, const SuiteParams &suite, std::span<const uint8_t> macSecret,
           std::span<const uint8_t> key, std::span<const uint8_t> iv);
  // The same with the secrets of sender taken from the key material.
  int init(Version version, const SuiteParams &suite, const KeyMaterial &keys, Sender sender);

  // Back to "no protection": secrets wiped, cipher released, sequence number 0.
  void reset();

  bool active() const { return active_; }
  uint64_t sequence() const { return sequence_; }
  // Most bytes protect() adds to a fragment (MAC plus padding).
  size_t overhead() const;

  // Replaces out with the protected form of a plaintext fragment of the given content type;
  // recordVersion is the record's version (major << 8 | minor), covered by the TLS 1.0 MAC.
  // 0; 39001 when not armed; 39170 when the cipher fails.
  int protect(uint8_t type, uint16_t recordVersion, std::span<const uint8_t> fragment, std::vector<uint8_t> &out);

  // Decrypts and verifies a received fragment in place; on success the plaintext is the first
  // plaintextLength bytes of fragment. 0; 39120 for a MAC that does not match and, under TLS 1.0,
  // for any fault of the padding, with the same work either way; 39161 under SSL 3.0 for a padding
  // length not below the block size; 39003 for a fragment too short to hold a MAC and padding;
  // 39170 when the cipher fails (a block fragment that is not a whole number of blocks); 39001
  // when not armed. The sequence number advances whenever a MAC was computed.
  int unprotect(uint8_t type, uint16_t recordVersion, std::span<uint8_t> fragment, size_t &plaintextLength);

 private:
  int computeMac(uint8_t type, uint16_t recordVersion, std::span<const uint8_t> data, size_t maxDataLength,
                 uint8_t *mac);
  int unprotectBlock(uint8_t type, uint16_t recordVersion, std::span<uint8_t> fragment, size_t &plaintextLength);
  int unprotectStream(uint8_t type, uint16_t recordVersion, std::span<uint8_t> fragment, size_t &plaintextLength);
  // Keys the block cipher for encrypting or decrypting, continuing the CBC chain where it stands.
  bool armBlockCipher(bool encrypt);
  // The one-pass record cipher serves records of this version.
  bool onePass(uint16_t recordVersion) const;
  // One CBC pass in place over whole blocks, the chain running on.
  bool cbc(bool encrypt, std::span<uint8_t> data);

  bool active_ = false;
  Version version_ = Version::Tls10;
  const SuiteParams *suite_ = nullptr;
  uint64_t sequence_ = 0;
  // TLS 1.0: HMAC keyed once. SSL 3.0: hash(secret || pad1) and hash(secret || pad2) started once.
  QC_HMAC_STATE hmac_{};
  QC_HASH_STATE ssl3Inner_{};
  QC_HASH_STATE ssl3Outer_{};
  Secret macSecret_;
  Secret key_;
  Secret iv_;  // the IV until the block cipher is keyed; the cipher state runs the chain after
  QC_CIPHER_STATE cipher_{};  // RC4 stream, CBC chain or one-pass record cipher
  bool cipherEncrypts_ = false;
  bool onePass_ = false;
};

}  // namespace omk::ssl::crypto
