// Test certificates: a root and intermediate authorities with NPKI-style names, NPKI and GPKI user
// certificate sets with encrypted keys, chosen validity windows, and writing them into a machine
// profile's NPKI / GPKI tree or a plain folder. A test and demo tool, never part of the product.
//
//   omk::fixture::Generator gen(omk::fixture::Generator::Options{.keyCache = folder});
//   omk::fixture::UserOptions user;                 // yessign, 홍길동, seedCBCWithSHA1, valid a year
//   user.password = "pass1234!";
//   omk::fixture::CertificateSet set = gen.npkiUser(user);
//   omk::fixture::writeSet(set, "E:\\");            // E:\NPKI\yessign\USER\<subject>\signCert.der ...
//
// RSA key generation is slow under sanitizers: with a key cache folder every key role is generated
// once (PKCS#8 PEM files, written atomically) and reused by every later generator and process.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace omk::fixture {

using Bytes = std::vector<uint8_t>;

// The accredited NPKI authorities (issuer organisations) the generator has an intermediate for.
const std::vector<std::string> &npkiAuthorities();
// The organisation of GPKI certificates.
inline constexpr const char *kGovernment = "Government of Korea";

// A validity window in seconds since 1970-01-01 UTC.
struct Validity {
  int64_t notBefore = 0;
  int64_t notAfter = 0;

  static Validity valid(int days = 365);      // started a day ago, ends in `days` days
  static Validity expired(int daysAgo = 1);   // ran for a year, ended `daysAgo` days ago
  static Validity expiringIn(int days);       // started a year ago, ends in `days` days
  static Validity notYetValid(int days = 1);  // starts in `days` days
};

enum class KeyForm {
  SeedCbcWithSha1,  // NPKI seedCBCWithSHA1
  Pbes2Seed,        // PBES2, PBKDF2-HMAC-SHA1 without PRF field and key length, SEED-CBC
};

struct UserOptions {
  std::string authority = "yessign";  // NPKI: issuer organisation (one of npkiAuthorities())
  std::string name = "홍길동";         // real name: the start of cn=, and identifyData's realName
  std::vector<std::string> units;     // ou= values, most specific first; empty: a default pair
  std::string password = "a1234567!";
  KeyForm keyForm = KeyForm::SeedCbcWithSha1;
  uint32_t iterations = 2048;
  Validity validity = Validity::valid();
  bool keyManagement = true;          // also the key-management pair
  std::string policy;                 // certificate policy OID; empty: the authority's default
  std::string identityNumber = "8001011234567";  // hashed into the VID (NPKI)
  bool kcdsa = false;                 // GPKI: KCDSA-labelled keys (not usable for signing)
};

enum class Pki { Npki, Gpki };

struct CertificateSet {
  Pki pki = Pki::Npki;
  Bytes signCertificate, signKey;  // DER, PKCS#8 EncryptedPrivateKeyInfo
  Bytes kmCertificate, kmKey;      // empty without a key-management pair
  Bytes signPrivateKeyInfo;        // the decrypted signing key (PrivateKeyInfo DER)
  Bytes kmPrivateKeyInfo;
  std::string subject;             // as the PKI toolkit writes names: "cn=...,ou=...,o=...,c=kr"
  std::string commonName;
  std::string issuerOrganisation;  // the NPKI folder name
  std::string policy;
  std::string gpkiClass;           // "Class1" or "Class2" (GPKI)
  Bytes randomNum;                 // the signing key's randomNum attribute (NPKI)
  Bytes vid;                       // SHA-256(SHA-256(identity number || randomNum)) (NPKI)
};

struct KeyPair;  // RSA, or KCDSA-labelled random numbers

class Generator {
 public:
  struct Options {
    std::string keyCache;        // folder of reusable keys; empty: fresh keys every time
    int bits = 2048;             // RSA key size
    std::string keyPrefix;       // names a separate family of cached keys (an unrelated root)
  };
  Generator();
  explicit Generator(Options options);
  ~Generator();
  Generator(const Generator &) = delete;
  Generator &operator=(const Generator &) = delete;

  // NPKI root ("cn=Test RootCA,ou=Korea Certification Authority Central,o=KISA,c=kr") and the
  // intermediate of an authority ("cn=yessignCA Class 2,ou=AccreditedCA,o=yessign,c=kr").
  const Bytes &rootCertificate();
  const Bytes &authorityCertificate(const std::string &organisation);
  // GPKI root and intermediate (o=Government of Korea).
  const Bytes &gpkiRootCertificate();
  const Bytes &gpkiAuthorityCertificate();

  // An NPKI user set: signing certificate (digitalSignature, nonRepudiation) and key-management
  // certificate (keyEncipherment), Korean subject, the authority's policy with CPS and notice, the
  // identifyData with the VID in the subject alternative name, keys with the randomNum attribute.
  CertificateSet npkiUser(const UserOptions &options);
  // A GPKI user set: o=Government of Korea, a GPKI policy, RSA or KCDSA-labelled keys.
  CertificateSet gpkiUser(const UserOptions &options);

  struct Authority;  // a certificate authority's certificate and key (opaque)

 private:
  Authority &authority(const std::string &key);
  std::shared_ptr<KeyPair> key(const std::string &role);

  Options options_;
  std::map<std::string, std::unique_ptr<Authority>> authorities_;
  std::map<std::string, std::shared_ptr<KeyPair>> keys_;
};

// The GPKI class folder of a policy OID ("Class1" / "Class2").
std::string gpkiClassOf(const std::string &policy);

// Where the store keeps certificates of the local disk: for NPKI the user's AppData\LocalLow on
// Windows 6 and later, "Program Files" before; for GPKI the system drive's root. Empty when the
// platform cannot tell.
std::string localBase(Pki pki);

// The folder a set goes into below base, as the store names it: base\NPKI\<issuer o>\USER\<subject>
// (the subject in the ANSI code page) or base\GPKI\Certificate\<class>. base is a Windows path ("E:\", "C:\Users\kim\AppData\LocalLow")
// or a host folder ("/tmp/x"); the platform translates it.
std::string installFolder(const CertificateSet &set, const std::string &base);

// Writes the set with the store's file names (signCert.der, signPri.key, kmCert.der, kmPri.key;
// GPKI <cn>_sig.cer, <cn>_sig.key, <cn>_env.cer, <cn>_env.key) into installFolder(set, base), or
// with plainFolder into that folder as it is. Folders are created. False with a message on failure.
bool writeSet(const CertificateSet &set, const std::string &base, std::string *error = nullptr);
bool writePlain(const CertificateSet &set, const std::string &folder, std::string *error = nullptr);
// Writes one file (a Windows path or a host path), creating its folders.
bool writeFile(const std::string &path, const Bytes &bytes, std::string *error = nullptr);

}  // namespace omk::fixture
