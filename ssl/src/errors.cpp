#include "errors.h"

#include <iterator>

#include "VortaAcSSL.h"
#include "crypto/codes.h"

namespace omk::ssl {
namespace {

// The internal code names and the public ones must never drift apart.
static_assert(codes::kInvalidInput == VLT_SSL_ERR_INVALID_INPUT);
static_assert(codes::kMallocFailed == VLT_SSL_ERR_MALLOC);
static_assert(codes::kUnknownCipher == VLT_SSL_ERR_UNKNOWN_CIPHER);
static_assert(codes::kUnknownHash == VLT_SSL_ERR_UNKNOWN_HASH);
static_assert(codes::kUnknownSignType == VLT_SSL_ERR_UNKNOWN_SIGN_TYPE);
static_assert(codes::kUnknownCipherSuites == VLT_SSL_ERR_UNKNOWN_CIPHER_SUITES);
static_assert(codes::kBadRecordMac == VLT_SSL_ERR_BAD_RECORD_MAC);
static_assert(codes::kRecordDecryptFailed == VLT_SSL_ERR_RECORD_DECRYPT);
static_assert(codes::kCryptoLibFailed == VLT_SSL_ERR_CRYPTO_LIB);
static_assert(codes::kGetRandomFailed == VLT_SSL_ERR_CB_GET_RANDOM);

struct Reason {
  int code;
  const char *text;
};

constexpr Reason kReasons[] = {
    {39001, "invalid input"},
    {39002, "internal"},
    {39003, "malloc failed"},
    {39010, "socket read failed"},
    {39011, "socket write failed"},
    {39012, "socket closed"},
    {39013, "socket read wait"},
    {39014, "socket write wait"},
    {39020, "unknown state"},
    {39021, "unknown cipher"},
    {39022, "unknown hash"},
    {39023, "unknown sign type"},
    {39024, "unknown cipher suites"},
    {39030, "bad length"},
    {39031, "bad protocol version"},
    {39032, "bad cert"},
    {39060, "no cipher suites"},
    {39061, "no compression methods"},
    {39062, "no cipher suite match"},
    {39063, "no compression method match"},
    {39064, "no self certificate"},
    {39065, "no peer certificate"},
    {39100, "close notify"},
    {39110, "unexpected message"},
    {39120, "bad record mac"},
    {39130, "decompression failure"},
    {39140, "handshake failure"},
    {39141, "no certificate"},
    {39142, "bad certificate"},
    {39143, "unsupported certificate"},
    {39144, "certificate revoked"},
    {39145, "certificate expired"},
    {39146, "certificate unknown"},
    {39147, "illegal parameter"},
    {39150, "alert recv"},
    {39151, "alert sent"},
    {39160, "record_encrypt failed"},
    {39161, "record_decrypt failed"},
    {39170, "crypto_lib failed"},
    {39171, "pkcs1_lib failed"},
    {39200, "no callback"},
    {39201, "certcb_verifycertificate failed"},
    {39202, "certcb_getselfcertificate failed"},
    {39203, "certcb_geturlcertificate failed"},
    {39204, "certcb_computesignature failed"},
    {39205, "certcb_verifysignature failed"},
    {39206, "certcb_encryptmessage failed"},
    {39207, "certcb_decryptmessage failed"},
    {39208, "certcb_getcadnlist failed"},
    {39209, "sessioncb_createsession failed"},
    {39210, "sessioncb_readsession failed"},
    {39211, "sessioncb_writesession failed"},
    {39212, "sessioncb_deletesession failed"},
    {39215, "tempkeycb_getkeypair failed"},
    {39217, "tempkeycb_getrandom failed"},
};

constexpr const char *kUndefined = "UnDefined Error Reason";

}  // namespace

const char *errorReason(int code) {
  for (const Reason &r : kReasons) {
    if (r.code == code) return r.text;
  }
  return nullptr;
}

}  // namespace omk::ssl

extern "C" OMK_EXPORT const char *VLT_SSL_GetErrorReason(int code, int table) {
  // Table 0 exists but is empty; only table 1 holds reasons.
  if (table != 1) return omk::ssl::kUndefined;
  const char *text = omk::ssl::errorReason(code);
  return text != nullptr ? text : omk::ssl::kUndefined;
}
