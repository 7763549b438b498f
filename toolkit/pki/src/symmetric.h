// One CBC pass of a block cipher of the toolkit's context, with PKCS#7 padding unless told otherwise.
#pragma once

#include "owners.h"

namespace vlt {

// out = the encryption or decryption of in under cipher (an EVP name such as "SEED-CBC"), key and
// iv of the cipher's exact sizes. A toolkit code on failure: VLT_ERR_PKI_PROVIDER when the cipher is
// not available, VLT_ERR_PKI_DECRYPT when padding or length are wrong (without padding, input that is
// not whole blocks).
int cbc(const char *cipher, bool encrypt, std::span<const uint8_t> key, std::span<const uint8_t> iv,
        std::span<const uint8_t> in, Secret &out, bool padding = true);

}  // namespace vlt
