/*
 * Derives a key and an identifier for each item from its hash code with an HMAC-SHA256 keyed by
 * the pepper, and encrypts items with AES-256-GCM. The constructor keys one HMAC context; each
 * derivation works on a copy, so the const methods leave the original ready for the next call.
 * Sealing binds the identifier as additional authenticated data, and opening must derive the same
 * key and identifier again. A failed HMAC setup leaves a null context, which shows later as seal
 * and open returning false.
 */
#include "ItemCrypto.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <cctype>

#include "omk/owner.h"

namespace omk::relay {
namespace {

using CipherCtxPtr = omk::Owner<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;
using MacCtxPtr = omk::Owner<EVP_MAC_CTX, EVP_MAC_CTX_free>;

// A sealed item is nonce, ciphertext, tag: 100 bytes of item become 12 + 100 + 16 = 128.
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;

std::string upper(std::string_view text) {
  std::string out(text);
  // toupper is undefined for negative values, which a plain char can hold, hence the cast.
  for (char &c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

ItemCrypto::ItemCrypto(omk::SecretBytes pepper) {
  EVP_MAC *hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  m_mac = hmac != nullptr ? EVP_MAC_CTX_new(hmac) : nullptr;
  // The context keeps its own reference to the algorithm, so this one can go.
  EVP_MAC_free(hmac);
  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
  if (m_mac != nullptr && EVP_MAC_init(m_mac, pepper.data(), pepper.size(), params) != 1) {
    EVP_MAC_CTX_free(m_mac);
    m_mac = nullptr;
  }
}

ItemCrypto::~ItemCrypto() { EVP_MAC_CTX_free(m_mac); }

omk::SecretBytes ItemCrypto::derive(std::string_view label, std::string_view hashCode) const {
  omk::SecretBytes input(label.begin(), label.end());
  // The zero byte marks where the label ends, so no label and code can run together into another
  // pair's input.
  input.push_back(0);
  const std::string code = upper(hashCode);
  input.insert(input.end(), code.begin(), code.end());
  omk::SecretBytes out(32);
  size_t length = 0;
  MacCtxPtr mac(m_mac != nullptr ? EVP_MAC_CTX_dup(m_mac) : nullptr);
  // A failure at any step gives an empty result, which callers must check before using it as a
  // key.
  if (!mac || EVP_MAC_update(mac.get(), input.data(), input.size()) != 1 ||
      EVP_MAC_final(mac.get(), out.data(), &length, out.size()) != 1 || length != out.size())
    out.clear();
  return out;
}

std::string ItemCrypto::identifier(std::string_view hashCode) const {
  static constexpr char kDigits[] = "0123456789abcdef";
  const omk::SecretBytes id = derive("item identifier", hashCode);
  std::string text;
  // Each byte gives two digits, 0x3f becoming "3f", so 32 bytes make 64 characters; a failed
  // derivation gives an empty string.
  for (uint8_t b : id) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

bool ItemCrypto::seal(std::string_view hashCode, std::span<const uint8_t> item, std::vector<uint8_t> &sealed) const {
  const omk::SecretBytes key = derive("item key", hashCode);
  const std::string id = identifier(hashCode);
  // OpenSSL takes lengths as int, so larger items are refused before the casts below.
  if (key.empty() || id.empty() || item.size() > INT32_MAX - 64) return false;
  std::vector<uint8_t> out(kNonceBytes + item.size() + kTagBytes);
  CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  int n = 0, tail = 0;
  if (!ctx || RAND_bytes(out.data(), kNonceBytes) != 1 ||
      EVP_EncryptInit_ex2(ctx.get(), EVP_aes_256_gcm(), key.data(), out.data(), nullptr) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const uint8_t *>(id.data()), static_cast<int>(id.size())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out.data() + kNonceBytes, &n, item.data(), static_cast<int>(item.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out.data() + kNonceBytes + n, &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, out.data() + kNonceBytes + item.size()) != 1)
    return false;
  sealed = std::move(out);
  return true;
}

bool ItemCrypto::open(std::string_view hashCode, std::span<const uint8_t> sealed, omk::SecretBytes &item) const {
  // Without this check the subtraction below would wrap around; exactly 28 bytes is an empty item.
  if (sealed.size() < kNonceBytes + kTagBytes) return false;
  const omk::SecretBytes key = derive("item key", hashCode);
  const std::string id = identifier(hashCode);
  if (key.empty()) return false;
  const size_t length = sealed.size() - kNonceBytes - kTagBytes;
  omk::SecretBytes out(length + 1);  // never empty, so data() is a valid pointer
  CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  std::vector<uint8_t> tag(sealed.end() - kTagBytes, sealed.end());
  int n = 0, tail = 0;
  // The final call checks the tag, so the tag must be set before it, and item stays untouched
  // until it succeeds.
  if (!ctx || EVP_DecryptInit_ex2(ctx.get(), EVP_aes_256_gcm(), key.data(), sealed.data(), nullptr) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const uint8_t *>(id.data()), static_cast<int>(id.size())) != 1 ||
      EVP_DecryptUpdate(ctx.get(), out.data(), &n, sealed.data() + kNonceBytes, static_cast<int>(length)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), out.data() + n, &tail) != 1)
    return false;
  out.resize(length);
  item = std::move(out);
  return true;
}

}  // namespace omk::relay
