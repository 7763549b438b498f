/*
 * Builds the three-part sealed text from a message and takes it apart again, for whichever end
 * holds the session key. Sealing serialises, encrypts, hashes the plain bytes and joins; opening
 * decodes, decrypts, compares the hash and only then parses. No state is kept here: session key
 * and key field come from the caller, and the first step that fails ends the chain with its own
 * status. The end that starts an agreement must first draw a key with newSessionKey and wrap it
 * with encryptToCertificate.
 */
#include "EnvelopeCipher.h"

#include "OMKWireForm.h"
#include "OMKWireStatus.h"
#include "VortaAcPKI.h"
#include "omk/owner.h"
#include "omk/vlt_bin.h"

namespace omk::wire {
namespace {

// Gives the free call the single-argument form that the owner type takes. The PDU type here must
// be the one used in VLT_ASN_DecodePDU below.
void freeCertificatePdu(VLT_ASN_PDU *pdu) { VLT_ASN_FreePDU(pdu, VLT_ASN_CERTIFICATE); }
using CertificatePduPtr = omk::Owner<VLT_ASN_PDU, freeCertificatePdu>;

bool setBin(omk::ScopedBin &bin, std::span<const uint8_t> bytes) {
  return VLT_BIN_Set(bin.get(), bytes.data(), static_cast<uint32_t>(bytes.size())) == 0;
}

// Differences are collected over the whole text instead of stopping at the first, so the time
// taken does not tell how many leading characters match. The early return on length gives nothing
// away: a check field has a fixed, publicly known length.
bool sameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

// The session key serves as cipher key and as initialisation vector.
int runCipher(bool encrypt, std::span<const uint8_t> sessionKey, std::span<const uint8_t> in, omk::SecretBytes &out) {
  const int failure = encrypt ? OMK_WIRE_ENCRYPT : OMK_WIRE_DECRYPT;
  omk::ScopedBin key, input, output;
  if (!setBin(key, sessionKey) || !setBin(input, in)) return failure;
  // The same buffer is passed as initialisation vector and as key, so both ends need only the
  // session key. PKCS#7 padding adds 1 to 16 bytes: 20 plain bytes become 32 and 32 become 48.
  const VLT_CSP_PARAM param{VLT_SYM_MODE_CBC, key.get(), VLT_SYM_PAD_PKCS7};
  const int status = encrypt ? VLT_CSP_Encrypt(output.get(), input.get(), key.get(), VLT_SYM_AES128_ENVELOPE, &param)
                             : VLT_CSP_Decrypt(output.get(), input.get(), key.get(), VLT_SYM_AES128_ENVELOPE, &param);
  if (status != 0) return failure;
  // Reached only on success, so a failed cipher call leaves the caller's buffer as it was.
  out.assign(output.bytes().begin(), output.bytes().end());
  return 0;
}

}  // namespace

int encodeBase64(std::span<const uint8_t> bytes, std::string &text) {
  omk::ScopedBin bin;
  omk::VltText encoded;
  if (!setBin(bin, bytes) || VLT_BinToBase64(bin.get(), encoded.out()) != 0) return OMK_WIRE_BASE64_ENCODE;
  text.assign(encoded.view());
  return 0;
}

int decodeBase64(std::string_view text, omk::SecretBytes &bytes) {
  // A string_view into the sealed text has no terminating null, and the toolkit takes a C string.
  // Without this copy it would read on into the separator and the next part.
  const std::string terminated(text);
  omk::ScopedBin bin;
  if (VLT_Base64ToBin(terminated.c_str(), bin.get()) != 0) return OMK_WIRE_BASE64_DECODE;
  bytes.assign(bin.bytes().begin(), bin.bytes().end());
  return 0;
}

int sealPayload(std::span<const uint8_t> sessionKey, std::span<const uint8_t> plain, std::string &payload) {
  if (sessionKey.size() != kSessionKeyLength) return OMK_WIRE_NO_SESSION_KEY;
  if (plain.empty()) return OMK_WIRE_NOTHING_TO_ENCRYPT;
  omk::SecretBytes cipher;
  const int status = runCipher(true, sessionKey, plain, cipher);
  if (status != 0) return status;
  return encodeBase64(cipher, payload);
}

int openPayload(std::span<const uint8_t> sessionKey, std::string_view payload, omk::SecretBytes &plain) {
  // Tested before the session key, so an empty payload gets its own status even when no key has
  // been agreed.
  if (payload.empty()) return OMK_WIRE_EMPTY_PAYLOAD;
  if (sessionKey.size() != kSessionKeyLength) return OMK_WIRE_NO_SESSION_KEY;
  omk::SecretBytes cipher;
  const int status = decodeBase64(payload, cipher);
  if (status != 0) return status;
  return runCipher(false, sessionKey, cipher, plain);
}

int checkFieldOf(std::span<const uint8_t> plain, std::string &check) {
  omk::ScopedBin input, digest;
  if (!setBin(input, plain) || VLT_CSP_Hash(digest.get(), input.get(), VLT_HASH_SHA256) != 0) return OMK_WIRE_HASH;
  return encodeBase64(digest.bytes(), check);
}

// Recomputes the field and compares Base64 texts, not digests. A SHA-256 digest of 32 bytes
// encodes to 44 characters, so a check with an added line break or missing padding is refused even
// if it would decode to the same bytes.
int verifyCheckField(std::span<const uint8_t> plain, std::string_view check) {
  std::string expected;
  const int status = checkFieldOf(plain, expected);
  if (status != 0) return status;
  return sameText(expected, check) ? 0 : OMK_WIRE_CHECK_MISMATCH;
}

// The hash covers the plain bytes, not the cipher text, so the receiver has to decrypt before it
// can check. sealed is assigned only when each step has succeeded. The message may gain empty
// fields, because serialize creates those that are absent.
int sealMessage(std::span<const uint8_t> sessionKey, std::string_view keyField, OMKMessage &message,
                std::string &sealed) {
  omk::SecretBytes plain;
  int status = message.serialize(plain);
  std::string payload, check;
  if (status == 0) status = sealPayload(sessionKey, plain, payload);
  if (status == 0) status = checkFieldOf(plain, check);
  if (status == 0) sealed = joinSealed(keyField, payload, check);
  return status;
}

int openMessage(std::span<const uint8_t> sessionKey, std::string_view payload, std::string_view check,
                OMKMessage &message) {
  omk::SecretBytes plain;
  int status = openPayload(sessionKey, payload, plain);
  // Must stay ahead of parse: the message is then replaced only from bytes whose hash matched.
  if (status == 0) status = verifyCheckField(plain, check);
  if (status == 0) status = message.parse(plain);
  return status;
}

int encryptToCertificate(const VLT_BIN &certificate, std::span<const uint8_t> plain, VLT_BIN &encrypted) {
  VLT_ASN_PDU *decoded = nullptr;
  const bool decodedOk = VLT_ASN_DecodePDU(&decoded, &certificate, VLT_ASN_CERTIFICATE) == 0;
  // Takes ownership before the result is looked at, so whatever the decoder allocated is released
  // on each return. It must also outlive the encryption below, which reads the public key inside
  // the PDU.
  const CertificatePduPtr pdu(decoded);
  if (!decodedOk || !pdu || pdu->subjectPublicKey.length == 0) return OMK_WIRE_BAD_CERTIFICATE;
  omk::ScopedBin in;
  if (plain.empty() || !setBin(in, plain)) return OMK_WIRE_NO_SESSION_KEY;
  if (VLT_CSP_PublicEncrypt(&encrypted, in.get(), &pdu->subjectPublicKey, VLT_RSA_PKCS1_V15_ENCRYPT, 0) != 0) {
    return OMK_WIRE_PUBLIC_ENCRYPT;
  }
  return 0;
}

int newSessionKey(omk::SecretBytes &key) {
  omk::ScopedBin random;
  // The length is checked as well as the status, since sealPayload and openPayload refuse a key
  // that is not exactly 16 bytes.
  if (VLT_CSP_GenerateRandom(random.get(), kSessionKeyLength) != 0 || random->length != kSessionKeyLength) {
    return OMK_WIRE_RANDOM;
  }
  key.assign(random.bytes().begin(), random.bytes().end());
  return 0;
}

}  // namespace omk::wire
