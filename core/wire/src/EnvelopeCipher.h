// The cryptography both ends of the envelope share: the payload under the session key, the check
// field, and the Base64 steps, each failing with its wire status.
//   payload = Base64(AES-128-CBC with PKCS#7 padding, key and IV the 16-byte session key)
//   check   = Base64(SHA-256 of the serialised message)
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "OMKMessage.h"
#include "VortaAcIO.h"
#include "omk/secret.h"

namespace omk::wire {

inline constexpr size_t kSessionKeyLength = 16;

int encodeBase64(std::span<const uint8_t> bytes, std::string &text);        // OMK_WIRE_BASE64_ENCODE
int decodeBase64(std::string_view text, omk::SecretBytes &bytes);           // OMK_WIRE_BASE64_DECODE

// OMK_WIRE_NO_SESSION_KEY, OMK_WIRE_NOTHING_TO_ENCRYPT, OMK_WIRE_ENCRYPT, OMK_WIRE_BASE64_ENCODE.
int sealPayload(std::span<const uint8_t> sessionKey, std::span<const uint8_t> plain, std::string &payload);
// OMK_WIRE_EMPTY_PAYLOAD, OMK_WIRE_NO_SESSION_KEY, OMK_WIRE_BASE64_DECODE, OMK_WIRE_DECRYPT.
int openPayload(std::span<const uint8_t> sessionKey, std::string_view payload, omk::SecretBytes &plain);

// OMK_WIRE_HASH, OMK_WIRE_BASE64_ENCODE.
int checkFieldOf(std::span<const uint8_t> plain, std::string &check);
// 0 when check is exactly the check field of plain, else OMK_WIRE_CHECK_MISMATCH (or the
// failing step's status). The texts are compared in constant time.
int verifyCheckField(std::span<const uint8_t> plain, std::string_view check);

// sealed = keyField ";" payload ";" check of the serialised message.
int sealMessage(std::span<const uint8_t> sessionKey, std::string_view keyField, OMKMessage &message,
                std::string &sealed);
// message = the message of a payload and check field; unchanged on failure.
int openMessage(std::span<const uint8_t> sessionKey, std::string_view payload, std::string_view check,
                OMKMessage &message);

// encrypted = plain encrypted (RSA PKCS#1 v1.5) to the public key of a DER certificate.
// OMK_WIRE_BAD_CERTIFICATE when it does not decode or has no public key, OMK_WIRE_NO_SESSION_KEY
// for nothing to encrypt, OMK_WIRE_PUBLIC_ENCRYPT.
int encryptToCertificate(const VLT_BIN &certificate, std::span<const uint8_t> plain, VLT_BIN &encrypted);

// 16 fresh random bytes; OMK_WIRE_RANDOM.
int newSessionKey(omk::SecretBytes &key);

}  // namespace omk::wire
