/*
 * Makes the key pairs and supplies the random bytes and SHA-256 hashes that the generator uses. An
 * RSA pair holds an OpenSSL key plus its public and private DER, made fresh or restored from a
 * cache file by decoding the private DER and deriving the rest. A KCDSA-labelled pair is put
 * together from random numbers with the DER helpers and has no OpenSSL key. Failures throw, except
 * in the cache, where an undecodable file leads to a new key.
 */
#include "keypair.h"

#include <openssl/rand.h>
#include <openssl/x509.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

#include "omk/der.h"
#include "omk/owner.h"

namespace omk::fixture {
namespace {

Bytes encodePrivateKeyInfo(EVP_PKEY *pkey) {
  omk::Owner<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free> p8(EVP_PKEY2PKCS8(pkey));
  if (!p8) throw std::runtime_error("cannot encode a private key");
  return derOf(p8.get(), i2d_PKCS8_PRIV_KEY_INFO, "a private key");
}

Bytes encodePublicKey(EVP_PKEY *pkey) { return derOf(pkey, i2d_PUBKEY, "a public key"); }

// Returns null when the bytes do not decode, which rsaKey() treats as a cache miss. The DER is
// kept exactly as read, so the file has to contain a PrivateKeyInfo, as rsaKey() writes it.
std::shared_ptr<KeyPair> fromPrivateKeyInfo(const Bytes &der) {
  const unsigned char *p = der.data();
  EVP_PKEY *pkey = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size()));
  if (pkey == nullptr) return nullptr;
  auto key = std::make_shared<KeyPair>();
  key->pkey.reset(pkey);
  key->privateKeyInfo = der;
  key->subjectPublicKeyInfo = encodePublicKey(pkey);
  return key;
}

}  // namespace

Bytes randomBytes(size_t n) {
  Bytes out(n);
  if (RAND_bytes(out.data(), static_cast<int>(n)) != 1) throw std::runtime_error("no random bytes");
  return out;
}

Bytes sha256(const Bytes &data) {
  Bytes out(32);
  unsigned int n = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("hashing failed");
  return out;
}

std::shared_ptr<KeyPair> rsaKey(int bits, const std::string &cacheFolder, const std::string &name) {
  namespace fs = std::filesystem;
  fs::path file;
  if (!cacheFolder.empty()) {
    // The size is part of the file name, so keys of different lengths never replace each other.
    file = fs::path(cacheFolder) / (name + "-rsa" + std::to_string(bits) + ".der");
    std::ifstream in(file, std::ios::binary);
    if (in) {
      const Bytes der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (auto key = fromPrivateKeyInfo(der)) return key;
    }
  }
  // The bit count travels through variable arguments, where OpenSSL reads a size_t; without the
  // cast an int would be passed, which is undefined.
  EVP_PKEY *pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits));
  if (pkey == nullptr) throw std::runtime_error("RSA key generation failed");
  auto key = std::make_shared<KeyPair>();
  key->pkey.reset(pkey);
  key->privateKeyInfo = encodePrivateKeyInfo(pkey);
  key->subjectPublicKeyInfo = encodePublicKey(pkey);
  if (!file.empty()) {
    // Parallel test processes may race here: each writes its own file and renames it into place.
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    const fs::path temporary = file.string() + "." + std::to_string(getpid()) + ".tmp";
    {
      // The enclosing block closes the stream, flushing its data, before the file is renamed.
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char *>(key->privateKeyInfo.data()),
                static_cast<std::streamsize>(key->privateKeyInfo.size()));
    }
    fs::rename(temporary, file, ec);
    // A failed rename only costs the cached copy: the temporary file is removed and the new key is
    // still returned.
    if (ec) fs::remove(temporary, ec);
  }
  return key;
}

std::shared_ptr<KeyPair> kcdsaKey() {
  namespace der = omk::der;
  const Bytes algorithm = der::sequence({der::span(der::oid("1.2.410.200004.1.21"))});
  Bytes x = randomBytes(20), y = randomBytes(256);
  // A set top bit would make the DER INTEGER negative, so it is cleared: 0x9a becomes 0x1a.
  x[0] &= 0x7f;
  y[0] &= 0x7f;
  const Bytes xInteger = der::tlv(der::kInteger, der::span(x));
  const Bytes yInteger = der::tlv(der::kInteger, der::span(y));
  // The leading zero is the BIT STRING's count of unused bits; the key itself is an INTEGER nested
  // inside.
  Bytes bits{0};
  bits.insert(bits.end(), yInteger.begin(), yInteger.end());
  auto key = std::make_shared<KeyPair>();
  key->subjectPublicKeyInfo = der::sequence({der::span(algorithm), der::span(der::tlv(der::kBitString, der::span(bits)))});
  key->privateKeyInfo = der::sequence({der::span(der::unsignedInt(0)), der::span(algorithm),
                                       der::span(der::octetString(der::span(xInteger)))});
  return key;
}

}  // namespace omk::fixture
