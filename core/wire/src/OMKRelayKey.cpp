// The relay's credential as files hold it.
#include <cstring>

#include "EnvelopeCipher.h"
#include "OMKRelayEnvelope.h"
#include "OMKWireStatus.h"
#include "omk/vlt_bin.h"

namespace {

// The DER of a file that holds either PEM with the given label or DER itself.
bool derOf(std::string_view file, std::string_view label, omk::SecretBytes &der) {
  // The whole label has to match: "BEGIN RSA PRIVATE KEY" or "BEGIN ENCRYPTED PRIVATE KEY" is not
  // found when "PRIVATE KEY" is asked for. Such a file falls to the DER test, where its leading
  // "-" is refused.
  const std::string begin = "-----BEGIN " + std::string(label) + "-----";
  const std::string end = "-----END " + std::string(label) + "-----";
  const size_t from = file.find(begin);
  if (from == std::string_view::npos) {
    // 0x30 is the ASN.1 SEQUENCE tag that opens both a certificate and a PrivateKeyInfo. This is
    // only a first sorting; the toolkit calls that follow judge the rest.
    if (file.empty() || static_cast<unsigned char>(file.front()) != 0x30) return false;
    der.assign(file.begin(), file.end());
    return true;
  }
  const size_t bodyStart = from + begin.size();
  // Searching from the body onwards pairs the END line with this BEGIN line. Text before the block
  // is skipped, and of several blocks with the label the first is used.
  const size_t to = file.find(end, bodyStart);
  if (to == std::string_view::npos) return false;
  return omk::wire::decodeBase64(file.substr(bodyStart, to - bodyStart), der) == 0 && !der.empty();
}

}  // namespace

namespace omk::wire {

int loadRelayPrivateKey(std::string_view fileBytes, VLT_PRIVATE_KEY &key) {
  omk::SecretBytes der;
  if (!derOf(fileBytes, "PRIVATE KEY", der)) return OMK_WIRE_BAD_PRIVATE_KEY;
  // Built apart from the caller's key, which stays untouched until the new one has proved usable.
  VLT_PRIVATE_KEY candidate{};
  candidate.algorithm = VLT_PKEY_RSA;
  if (VLT_BIN_Set(&candidate.privateKeyInfo, der.data(), static_cast<uint32_t>(der.size())) != 0) {
    return OMK_WIRE_BAD_PRIVATE_KEY;
  }
  // A signature over a dummy digest proves the bytes are an RSA private key the toolkit can use.
  omk::ScopedBin digest, signature;
  const unsigned char dummy[36] = {};
  const bool usable = VLT_BIN_Set(digest.get(), dummy, sizeof dummy) == 0 &&
                      VLT_CSP_ComputeSignature(signature.get(), digest.get(), &candidate, VLT_RSA_PKCS1_V15_RAW_SIGN, 0) == 0;
  if (!usable) {
    VLT_PrivateKey_Reset(&candidate);
    return OMK_WIRE_BAD_PRIVATE_KEY;
  }
  // The old content is released first, so key must have been initialised before the call. The
  // assignment then hands over the candidate's buffer, which is why the candidate is not reset on
  // this path.
  VLT_PrivateKey_Reset(&key);
  key = candidate;
  return 0;
}

int checkRelayKeyPair(std::string_view certificateFileBytes, const VLT_PRIVATE_KEY &key) {
  omk::SecretBytes der;
  omk::ScopedBin certificate;
  if (!derOf(certificateFileBytes, "CERTIFICATE", der) ||
      VLT_BIN_Set(certificate.get(), der.data(), static_cast<uint32_t>(der.size())) != 0) {
    return OMK_WIRE_BAD_CERTIFICATE;
  }
  omk::SecretBytes probe;
  // A failed random draw or public-key encryption comes back with its own status, besides the two
  // that tell a bad certificate from a bad key.
  int status = newSessionKey(probe);
  if (status != 0) return status;
  omk::ScopedBin encrypted, decrypted;
  status = encryptToCertificate(*certificate.get(), probe, *encrypted.get());
  if (status != 0) return status;
  // The lengths are compared before memcmp, which would otherwise read past a shorter result. A
  // readable key of some other certificate also ends here, as a bad private key.
  if (VLT_CSP_PrivateDecrypt(decrypted.get(), encrypted.get(), &key, VLT_RSA_PKCS1_V15_ENCRYPT, 0) != 0 ||
      decrypted->length != probe.size() || std::memcmp(decrypted->value, probe.data(), probe.size()) != 0) {
    return OMK_WIRE_BAD_PRIVATE_KEY;
  }
  return 0;
}

}  // namespace omk::wire
