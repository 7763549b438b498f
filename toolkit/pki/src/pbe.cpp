/*
 * Derives keys from passwords and encrypts or decrypts with them under three schemes: SEED-CBC
 * with SHA-1, PBES1 with triple DES, and PBES2. A PbeParams carries the choice between the steps:
 * parsePbe fills it from an existing AlgorithmIdentifier, defaultPbe from a selector, and
 * encodePbe writes it back as DER. pbeCrypt then derives key and IV by scheme and runs the cipher.
 * The parameters encoded beside a ciphertext must be those it was encrypted with, so refreshPbe
 * has to run before both steps, not between them.
 */
#include "pbe.h"

#include <openssl/core_names.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>

#include "context.h"
#include "symmetric.h"

namespace vlt {
namespace {

// Beyond this a key file is refused rather than have the browser thread hash for minutes.
constexpr uint64_t kMaxIterations = 10'000'000;

// Ties the OID in a file to the name OpenSSL fetches by and to the lengths the parser enforces. An
// entry's lengths must fit its cipher, because key derivation and the IV check both take them from
// here.
struct CipherEntry {
  const char *oid;
  const char *name;
  size_t keyLength;
  size_t ivLength;
};
constexpr CipherEntry kCiphers[] = {
    {"1.2.410.200004.1.4", "SEED-CBC", 16, 16},
    {"2.16.840.1.101.3.4.1.2", "AES-128-CBC", 16, 16},
    {"2.16.840.1.101.3.4.1.22", "AES-192-CBC", 24, 16},
    {"2.16.840.1.101.3.4.1.42", "AES-256-CBC", 32, 16},
    {"1.2.840.113549.3.7", "DES-EDE3-CBC", 24, 8},
};

// digest must stay under 16 characters, the size of the buffer pbkdf2 copies it into.
struct PrfEntry {
  const char *oid;
  const char *digest;
};
constexpr PrfEntry kPrfs[] = {
    {"1.2.840.113549.2.7", "SHA1"},   {"1.2.840.113549.2.8", "SHA224"}, {"1.2.840.113549.2.9", "SHA256"},
    {"1.2.840.113549.2.10", "SHA384"}, {"1.2.840.113549.2.11", "SHA512"},
};

constexpr const char *kOidSeedCbcWithSha1 = "1.2.410.200004.1.15";
constexpr const char *kOidPbes2 = "1.2.840.113549.1.5.13";
constexpr const char *kOidPbkdf2 = "1.2.840.113549.1.5.12";
constexpr const char *kOidPbeSha13Des = "1.2.840.113549.1.12.1.3";

// Returns a pointer into the constant table, so it stays valid and is not freed; null means that
// the cipher is not supported.
const CipherEntry *cipherByOid(der::Span oid) {
  for (const auto &c : kCiphers)
    if (der::isOid(oid, c.oid)) return &c;
  return nullptr;
}
const CipherEntry *cipherByName(const std::string &name) {
  for (const auto &c : kCiphers)
    if (name == c.name) return &c;
  return nullptr;
}

// Zero is refused because each derivation needs at least one round.
bool validIterations(uint64_t n) { return n >= 1 && n <= kMaxIterations; }

// SEQUENCE { salt OCTET STRING, iterations INTEGER }: the parameters of seedCBCWithSHA1 and PBES1.
int parseSaltAndCount(der::Reader &algorithm, PbeParams &p) {
  der::Reader params;
  der::Span salt;
  // algorithm is expected to stand just after its OID, where parsePbe leaves it. Both done checks
  // refuse trailing data, inside the parameters and after them.
  if (!algorithm.expect(der::kSequence, params) || !algorithm.done() || !params.expect(der::kOctetString, salt) ||
      !params.unsignedInt(p.iterations) || !params.done())
    return VLT_ERR_PKI_BAD_ENCODING;
  // Tested before validIterations so that a count that is too high gets its own code; what the
  // next line still catches is zero.
  if (p.iterations > kMaxIterations) return VLT_ERR_PKI_TOO_LARGE;
  if (!validIterations(p.iterations)) return VLT_ERR_PKI_BAD_ENCODING;
  p.salt.assign(salt.begin(), salt.end());
  return 0;
}

// Reads the key derivation half and then the cipher half, and accepts only PBKDF2 with a listed
// PRF and a listed cipher. Fields of p are filled along the way, so p is usable only when the
// result is 0.
int parsePbes2(der::Reader &algorithm, PbeParams &p) {
  der::Reader params, kdf, kdfParams, enc;
  der::Span kdfOid, salt, encOid, iv;
  if (!algorithm.expect(der::kSequence, params) || !algorithm.done() || !params.expect(der::kSequence, kdf) ||
      !params.expect(der::kSequence, enc) || !params.done())
    return VLT_ERR_PKI_BAD_ENCODING;
  if (!kdf.expect(der::kOid, kdfOid) || !kdf.expect(der::kSequence, kdfParams) || !kdf.done())
    return VLT_ERR_PKI_BAD_ENCODING;
  if (!der::isOid(kdfOid, kOidPbkdf2)) return VLT_ERR_PKI_UNSUPPORTED_ALGORITHM;
  if (!kdfParams.expect(der::kOctetString, salt) || !kdfParams.unsignedInt(p.iterations))
    return VLT_ERR_PKI_BAD_ENCODING;
  if (p.iterations > kMaxIterations) return VLT_ERR_PKI_TOO_LARGE;
  if (!validIterations(p.iterations)) return VLT_ERR_PKI_BAD_ENCODING;
  p.salt.assign(salt.begin(), salt.end());
  uint8_t tag = 0;
  uint64_t keyLength = 0;
  // Key length and PRF are both optional and are told apart by tag: an INTEGER here is the key
  // length, and anything else is left for the PRF step.
  if (kdfParams.peek(tag) && tag == der::kInteger) {
    if (!kdfParams.unsignedInt(keyLength)) return VLT_ERR_PKI_BAD_ENCODING;
    // Remembered so that encodePbe writes the key length back only where the source had one.
    p.keyLengthPresent = true;
  }
  // The standard's default when no PRF is stated. The empty prfElement records that it was left
  // out.
  p.prf = "SHA1";
  p.prfElement.clear();
  if (kdfParams.peek(tag)) {
    der::Span prf, prfWhole;
    // Anything left must be the PRF's SEQUENCE and must be the last element.
    if (!kdfParams.expect(der::kSequence, prf, &prfWhole) || !kdfParams.done()) return VLT_ERR_PKI_BAD_ENCODING;
    der::Reader prfReader(prf);
    der::Span prfOid, prfParam;
    uint8_t paramTag = 0;
    if (!prfReader.expect(der::kOid, prfOid)) return VLT_ERR_PKI_BAD_ENCODING;
    // The PRF takes no parameters: NULL or nothing.
    if (!prfReader.done() && (!prfReader.any(paramTag, prfParam) || paramTag != der::kNull || !prfParam.empty() ||
                              !prfReader.done()))
      return VLT_ERR_PKI_BAD_ENCODING;
    const PrfEntry *entry = nullptr;
    for (const auto &e : kPrfs)
      if (der::isOid(prfOid, e.oid)) entry = &e;
    if (entry == nullptr) return VLT_ERR_PKI_UNSUPPORTED_ALGORITHM;
    p.prf = entry->digest;
    // Kept octet for octet, so encodePbe repeats the element with or without its NULL, just as it
    // was read.
    p.prfElement.assign(prfWhole.begin(), prfWhole.end());
  }
  if (!enc.expect(der::kOid, encOid)) return VLT_ERR_PKI_BAD_ENCODING;
  const CipherEntry *cipher = cipherByOid(encOid);
  if (cipher == nullptr) return VLT_ERR_PKI_UNSUPPORTED_ALGORITHM;
  if (!enc.expect(der::kOctetString, iv) || !enc.done()) return VLT_ERR_PKI_BAD_ENCODING;
  // The IV must be exactly one cipher block: 8 bytes for triple DES and 16 for the other entries.
  if (iv.size() != cipher->ivLength) return VLT_ERR_PKI_BAD_ENCODING;
  // Without a key length the cipher's own applies (16 bytes for SEED); a stated one must match it.
  if (p.keyLengthPresent && keyLength != cipher->keyLength) return VLT_ERR_PKI_UNSUPPORTED_ALGORITHM;
  p.cipher = cipher->name;
  p.cipherOid.assign(encOid.begin(), encOid.end());
  // Taken from the table, so pbkdf2 has a length even when the file states none.
  p.keyLength = cipher->keyLength;
  p.iv.assign(iv.begin(), iv.end());
  return 0;
}

int randomBytes(Bytes &out, size_t n) {
  out.assign(n, 0);
  return RAND_bytes_ex(libctx(), out.data(), n, 0) == 1 ? 0 : VLT_ERR_PKI_CRYPTO;
}

// Fills key with p.keyLength bytes. The IV is not derived here, since PBES2 carries it in the
// parameters.
int pbkdf2(const PbeParams &p, std::span<const uint8_t> password, Secret &key) {
  KdfPtr kdf(EVP_KDF_fetch(libctx(), "PBKDF2", nullptr));
  if (!kdf) return VLT_ERR_PKI_CRYPTO;
  KdfCtxPtr ctx(EVP_KDF_CTX_new(kdf.get()));
  if (!ctx) return VLT_ERR_PKI_CRYPTO;
  // The parameter array stores addresses, not copies, so this local and digest must live until
  // EVP_KDF_derive returns.
  uint64_t iterations = p.iterations;
  int noLowerBounds = 1;  // key files predate the SP 800-132 minimums
  char digest[16] = {};
  // OpenSSL wants a writable C string. Copying at most 15 characters into a zeroed buffer keeps
  // the terminator, which the size 0 given below relies on, as it makes OpenSSL measure the
  // string.
  p.prf.copy(digest, sizeof(digest) - 1);
  // A zero-length password still needs a valid pointer.
  static const unsigned char kEmpty = 0;
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD,
                                        const_cast<unsigned char *>(password.empty() ? &kEmpty : password.data()),
                                        password.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<uint8_t *>(p.salt.data()), p.salt.size()),
      OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_ITER, &iterations),
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_int(OSSL_KDF_PARAM_PKCS5, &noLowerBounds),
      OSSL_PARAM_construct_end(),
  };
  key.assign(p.keyLength, 0);
  return EVP_KDF_derive(ctx.get(), key.data(), key.size(), params) == 1 ? 0 : VLT_ERR_PKI_CRYPTO;
}

// seedCBCWithSHA1: DK = PBKDF1-SHA1 (T1 = SHA1(P || S), Ti = SHA1(Ti-1), as many hashes as the
// count); key = DK[0..15]; IV = the first 16 bytes of SHA1(DK[16..19]).
int seedCbcWithSha1Key(const PbeParams &p, std::span<const uint8_t> password, Secret &key, Secret &iv) {
  MdPtr sha1 = fetchMd("SHA1");
  if (!sha1) return VLT_ERR_PKI_CRYPTO;
  Owner<EVP_MD_CTX, EVP_MD_CTX_free> ctx(EVP_MD_CTX_new());
  // One SHA-1 digest is 20 bytes: 16 for the key and 4 that feed the IV.
  Secret dk(20);
  unsigned int n = 0;
  if (!ctx || EVP_DigestInit_ex2(ctx.get(), sha1.get(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), password.data(), password.size()) != 1 ||
      EVP_DigestUpdate(ctx.get(), p.salt.data(), p.salt.size()) != 1 || EVP_DigestFinal_ex(ctx.get(), dk.data(), &n) != 1)
    return VLT_ERR_PKI_CRYPTO;
  // Starts at 1 because the hash of password and salt above was the first round: a count of 2048
  // runs this loop 2047 times, and a count of 1 skips it.
  for (uint64_t i = 1; i < p.iterations; ++i)
    if (EVP_Digest(dk.data(), dk.size(), dk.data(), &n, sha1.get(), nullptr) != 1) return VLT_ERR_PKI_CRYPTO;
  Secret ivHash(20);
  // Only the last four bytes of the derived key go in, so the IV follows from password and salt
  // and is not stored in the file.
  if (EVP_Digest(dk.data() + 16, 4, ivHash.data(), &n, sha1.get(), nullptr) != 1) return VLT_ERR_PKI_CRYPTO;
  key.assign(dk.begin(), dk.begin() + 16);
  iv.assign(ivHash.begin(), ivHash.begin() + 16);
  return 0;
}

// PBES1 with the PKCS#12 key derivation over the password as a BMPString.
int pkcs12Key(const PbeParams &p, std::span<const uint8_t> password, Secret &key, Secret &iv) {
  MdPtr sha1 = fetchMd("SHA1");
  if (!sha1) return VLT_ERR_PKI_CRYPTO;
  unsigned char *uni = nullptr;
  int uniLength = 0;
  // OPENSSL_utf82uni takes char data, so the password is copied, and the copy is wiped by hand
  // because std::string does not do that.
  std::string text(password.begin(), password.end());
  const bool converted = OPENSSL_utf82uni(text.data(), static_cast<int>(text.size()), &uni, &uniLength) != nullptr;
  OPENSSL_cleanse(text.data(), text.size());
  if (!converted) return VLT_ERR_PKI_NO_MEMORY;
  // The result is big-endian UTF-16 with a two-byte terminator that counts as part of the
  // password: "ab" becomes 00 61 00 62 00 00, six bytes. An empty password still gives the two
  // zero bytes.
  Secret bmp(uni, uni + uniLength);
  OPENSSL_clear_free(uni, static_cast<size_t>(uniLength));
  // Triple DES takes a 24-byte key and an 8-byte IV. derive reads the wanted length from these
  // sizes, so they must be set first.
  key.assign(24, 0);
  iv.assign(8, 0);
  // parsePbe and defaultPbe cap the count at ten million, which fits an int.
  const int iter = static_cast<int>(p.iterations);
  // The id makes the two outputs differ: password, salt and count are the same for key and IV.
  auto derive = [&](int id, Secret &out) {
    return PKCS12_key_gen_uni_ex(bmp.data(), static_cast<int>(bmp.size()), const_cast<uint8_t *>(p.salt.data()),
                                 static_cast<int>(p.salt.size()), id, iter, static_cast<int>(out.size()), out.data(),
                                 sha1.get(), libctx(), nullptr) == 1;
  };
  return derive(PKCS12_KEY_ID, key) && derive(PKCS12_IV_ID, iv) ? 0 : VLT_ERR_PKI_CRYPTO;
}

}  // namespace

// The input must be one whole AlgorithmIdentifier with nothing after it. The OID is consumed here,
// and the chosen helper reads the parameters that follow.
int parsePbe(der::Span algorithmIdentifier, PbeParams &p) {
  der::Reader outer(algorithmIdentifier), algorithm;
  der::Span oid;
  if (!outer.expect(der::kSequence, algorithm) || !outer.done() || !algorithm.expect(der::kOid, oid))
    return VLT_ERR_PKI_BAD_ENCODING;
  // Cleared so that nothing from an earlier use, such as a PRF or a key length, survives into the
  // new parameters.
  p = PbeParams{};
  if (der::isOid(oid, kOidSeedCbcWithSha1)) {
    p.scheme = PbeParams::Scheme::SeedCbcWithSha1;
    return parseSaltAndCount(algorithm, p);
  }
  if (der::isOid(oid, kOidPbeSha13Des)) {
    p.scheme = PbeParams::Scheme::Pbes1Sha1TripleDes;
    return parseSaltAndCount(algorithm, p);
  }
  if (der::isOid(oid, kOidPbes2)) {
    p.scheme = PbeParams::Scheme::Pbes2;
    return parsePbes2(algorithm, p);
  }
  return VLT_ERR_PKI_UNSUPPORTED_ALGORITHM;
}

// The inverse of parsePbe for parameters that it or defaultPbe filled. The temporaries inside each
// sequence call live until that call's statement ends, so the spans over them stay valid while
// they are copied.
Bytes encodePbe(const PbeParams &p) {
  // An 8-byte salt with 2048 iterations gives 30 0E, then 04 08 and the salt, then 02 02 08 00.
  const Bytes saltAndCount = der::sequence({der::span(der::octetString(der::span(p.salt))),
                                            der::span(der::unsignedInt(p.iterations))});
  switch (p.scheme) {
    case PbeParams::Scheme::SeedCbcWithSha1:
      return der::sequence({der::span(der::oid(kOidSeedCbcWithSha1)), der::span(saltAndCount)});
    case PbeParams::Scheme::Pbes1Sha1TripleDes:
      return der::sequence({der::span(der::oid(kOidPbeSha13Des)), der::span(saltAndCount)});
    case PbeParams::Scheme::Pbes2: break;
  }
  // An empty Bytes adds no octets to the sequence, which is how the optional key length and PRF
  // are left out.
  const Bytes keyLength = p.keyLengthPresent ? der::unsignedInt(p.keyLength) : Bytes{};
  const Bytes kdfParams = der::sequence({der::span(der::octetString(der::span(p.salt))),
                                         der::span(der::unsignedInt(p.iterations)), der::span(keyLength),
                                         der::span(p.prfElement)});
  const Bytes kdf = der::sequence({der::span(der::oid(kOidPbkdf2)), der::span(kdfParams)});
  const Bytes enc = der::sequence({der::span(der::tlv(der::kOid, der::span(p.cipherOid))),
                                   der::span(der::octetString(der::span(p.iv)))});
  const Bytes params = der::sequence({der::span(kdf), der::span(enc)});
  return der::sequence({der::span(der::oid(kOidPbes2)), der::span(params)});
}

// Sets up parameters for a new encryption, with salt and IV already random when it returns 0.
int defaultPbe(int scheme, uint64_t iterations, PbeParams &p) {
  p = PbeParams{};
  p.iterations = iterations == 0 ? 2048 : iterations;
  // Zero has just been replaced by 2048, so only a count above the limit can fail here.
  if (!validIterations(p.iterations)) return VLT_ERR_PKI_TOO_LARGE;
  size_t saltLength = 8;
  switch (scheme) {
    case VLT_PKCS8_SEED_CBC_WITH_SHA1: p.scheme = PbeParams::Scheme::SeedCbcWithSha1; break;
    case VLT_PKCS8_PBES1_3DES: p.scheme = PbeParams::Scheme::Pbes1Sha1TripleDes; break;
    case VLT_PKCS8_PBES2_SEED:
      p.scheme = PbeParams::Scheme::Pbes2;
      // prfElement stays empty, so no PRF is written and parsePbes2 reads the result back as SHA1.
      p.cipher = "SEED-CBC";
      break;
    case VLT_PKCS8_PBES2_AES256_SHA256:
      p.scheme = PbeParams::Scheme::Pbes2;
      p.cipher = "AES-256-CBC";
      p.prf = "SHA256";
      // Must name the same digest as prf: this element is what gets written, while prf is what
      // pbkdf2 uses.
      p.prfElement = der::sequence({der::span(der::oid("1.2.840.113549.2.9")), der::span(der::null())});
      saltLength = 16;
      break;
    default: return VLT_ERR_PKI_UNSUPPORTED_ALGORITHM;
  }
  if (p.scheme == PbeParams::Scheme::Pbes2) {
    // Not tested for null because the names set above are both in kCiphers; a new scheme needs its
    // cipher listed there too.
    const CipherEntry *c = cipherByName(p.cipher);
    p.cipherOid = der::oidContents(c->oid);
    p.keyLength = c->keyLength;
    p.iv.assign(c->ivLength, 0);
  }
  // Like the IV above, this fixes only the length; refreshPbe replaces the zeros with random
  // bytes.
  p.salt.assign(saltLength, 0);
  return refreshPbe(p);
}

// Draws a new salt, and for PBES2 a new IV, keeping scheme, cipher and count. The key depends on
// the salt, so anything encrypted under the old values can no longer be decrypted with p.
int refreshPbe(PbeParams &p) {
  // A salt shorter than 8 bytes is lengthened to 8, while a longer one keeps its length.
  if (int rc = randomBytes(p.salt, std::max<size_t>(p.salt.size(), 8)); rc != 0) return rc;
  // The other two schemes derive their IV from password and salt, so they have none to renew.
  if (p.scheme == PbeParams::Scheme::Pbes2)
    if (int rc = randomBytes(p.iv, p.iv.size()); rc != 0) return rc;
  return 0;
}

// The derivation is the same in both directions; encrypt only selects how the cipher runs. Key and
// IV are held in Secret and wiped on return.
int pbeCrypt(const PbeParams &p, std::span<const uint8_t> password, bool encrypt, std::span<const uint8_t> in,
             Secret &out) {
  Secret key, iv;
  int rc = 0;
  const char *cipher = nullptr;
  switch (p.scheme) {
    case PbeParams::Scheme::SeedCbcWithSha1:
      rc = seedCbcWithSha1Key(p, password, key, iv);
      cipher = "SEED-CBC";
      break;
    case PbeParams::Scheme::Pbes1Sha1TripleDes:
      rc = pkcs12Key(p, password, key, iv);
      cipher = "DES-EDE3-CBC";
      break;
    case PbeParams::Scheme::Pbes2:
      rc = pbkdf2(p, password, key);
      iv.assign(p.iv.begin(), p.iv.end());
      // Points into p, which outlives the call to cbc.
      cipher = p.cipher.c_str();
      break;
  }
  // After a failed derivation key and IV may be empty or partly filled, so the cipher must not
  // run.
  if (rc != 0) return rc;
  return cbc(cipher, encrypt, view(key), view(iv), in, out);
}

}  // namespace vlt
