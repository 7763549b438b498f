// Authorities and user certificate sets.
#include <openssl/x509v3.h>

#include <algorithm>
#include <ctime>
#include <stdexcept>

#include "VortaAcPKI.h"
#include "extensions.h"
#include "keypair.h"
#include "omk/fixture.h"
#include "omk/owner.h"

namespace omk::fixture {
namespace {

constexpr int64_t kDay = 24 * 3600;

using X509Ptr = omk::Owner<X509, X509_free>;
using ExtensionPtr = omk::Owner<X509_EXTENSION, X509_EXTENSION_free>;
using ObjectPtr = omk::Owner<ASN1_OBJECT, ASN1_OBJECT_free>;
using OctetStringPtr = omk::Owner<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>;
using IntegerPtr = omk::Owner<ASN1_INTEGER, ASN1_INTEGER_free>;
using BignumPtr = omk::Owner<BIGNUM, BN_free>;
using PubkeyPtr = omk::Owner<X509_PUBKEY, X509_PUBKEY_free>;
// OPENSSL_free is a macro and cannot be a template argument, so Owner needs this real function.
void freeBytes(unsigned char *p) { OPENSSL_free(p); }
using BytesPtr = omk::Owner<unsigned char, freeBytes>;

// Name attributes in DER order (least specific first).
using NameParts = std::vector<std::pair<std::string, std::string>>;

// Walks the parts backwards, so the text starts with the most specific attribute, and lowers the
// attribute types but not the values: {C=kr, O=yessign, CN=Kim} becomes "cn=Kim,o=yessign,c=kr".
std::string nameText(const NameParts &parts) {
  std::string out;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (!out.empty()) out += ',';
    std::string attribute = it->first;
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char may hold for UTF-8 bytes.
    std::transform(attribute.begin(), attribute.end(), attribute.begin(), [](unsigned char c) { return std::tolower(c); });
    out += attribute + "=" + it->second;
  }
  return out;
}

Bytes encode(X509 *x) { return derOf(x, i2d_X509, "a certificate"); }

// Gives exactly n decimal characters, one per random byte; a byte of 137 yields '7'.
std::string digits(size_t n) {
  const Bytes r = randomBytes(n);
  std::string out;
  for (uint8_t b : r) out += static_cast<char>('0' + b % 10);
  return out;
}

std::string lowerCase(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

// An issued authority with everything needed to issue below it: the certificate object supplies
// the issuer name and key identifier, and der is the same certificate encoded once for callers.
// The key is shared because several authorities may use the same one.
struct Generator::Authority {
  X509Ptr certificate;
  Bytes der;
  std::shared_ptr<KeyPair> key;
  std::string organisation;
};

namespace {

// What issue() needs for one certificate. The issuer and key pointers do not own anything, so both
// objects must outlive the call; key must be set even when an issuer signs. A null
// basicConstraints or keyUsage leaves that extension out.
struct IssueRequest {
  NameParts subject;
  const Generator::Authority *issuer = nullptr;  // null: self-signed
  const KeyPair *key = nullptr;
  Validity validity;
  const char *basicConstraints = nullptr;  // conf text
  const char *keyUsage = nullptr;
  std::vector<std::pair<std::string, Bytes>> raw;  // OID, DER value
};

// X509_add_ext stores a copy, so ext is still freed here; -1 appends it after the extensions
// already present. Values such as "hash" are worked out from the certificates in ctx.
void addConf(X509 *x, X509V3_CTX *ctx, int nid, const char *value) {
  const ExtensionPtr ext(X509V3_EXT_conf_nid(nullptr, ctx, nid, value));
  if (!ext || !X509_add_ext(x, ext.get(), -1)) throw std::runtime_error("cannot add an extension");
}

// Adds a non-critical extension whose value is used as it stands, so it must already be complete
// DER. The OID must be in dotted form, because the flag 1 turns off name lookup.
void addRaw(X509 *x, const std::string &oid, const Bytes &value) {
  const ObjectPtr o(OBJ_txt2obj(oid.c_str(), 1));
  const OctetStringPtr s(ASN1_OCTET_STRING_new());
  ExtensionPtr ext;
  // A failure in any earlier step leaves ext null, so the single check below covers them all.
  if (o && s && ASN1_OCTET_STRING_set(s.get(), value.data(), static_cast<int>(value.size())))
    ext.reset(X509_EXTENSION_create_by_OBJ(nullptr, o.get(), 0, s.get()));
  if (!ext || !X509_add_ext(x, ext.get(), -1)) throw std::runtime_error("cannot add an extension");
}

// A key with a pkey is set directly. One without, as kcdsaKey() makes, is transferred as raw
// algorithm OID and key bits, so OpenSSL need not know the algorithm.
void setPublicKey(X509 *x, const KeyPair &key) {
  if (key.pkey) {
    if (!X509_set_pubkey(x, key.pkey.get())) throw std::runtime_error("cannot set the public key");
    return;
  }
  const unsigned char *p = key.subjectPublicKeyInfo.data();
  // d2i moves the pointer it is given, hence the separate p. The algorithm and bits fetched next
  // still belong to decoded, so they have to be duplicated before the certificate can own them.
  const PubkeyPtr decoded(d2i_X509_PUBKEY(nullptr, &p, static_cast<long>(key.subjectPublicKeyInfo.size())));
  ASN1_OBJECT *algorithm = nullptr;
  const unsigned char *bits = nullptr;
  int length = 0;
  if (!decoded || !X509_PUBKEY_get0_param(&algorithm, &bits, &length, nullptr, decoded.get()))
    throw std::runtime_error("cannot set the public key");
  // set0 takes both copies over only when it succeeds.
  ObjectPtr oid(OBJ_dup(algorithm));
  BytesPtr copy(static_cast<unsigned char *>(OPENSSL_memdup(bits, static_cast<size_t>(length))));
  if (!oid || !copy ||
      !X509_PUBKEY_set0_param(X509_get_X509_PUBKEY(x), oid.get(), V_ASN1_UNDEF, nullptr, copy.get(), length))
    throw std::runtime_error("cannot set the public key");
  oid.release();
  copy.release();
}

// Builds and signs one version 3 certificate. The order matters: the subject comes before the
// issuer name, which a self-signed certificate copies from itself; the public key comes before the
// extensions, because the subject key identifier hashes it; the signature comes last, because it
// covers everything else.
X509Ptr issue(const IssueRequest &request) {
  X509Ptr x(X509_new());
  if (!x || !X509_set_version(x.get(), X509_VERSION_3)) throw std::runtime_error("no certificate");
  Bytes serial = randomBytes(8);
  // Clearing the top bit and setting 0x10 keeps the first byte between 0x10 and 0x7f, so the
  // serial is positive and always eight bytes long: 0x80 becomes 0x10 and 0xff becomes 0x7f.
  serial[0] = static_cast<uint8_t>((serial[0] & 0x7f) | 0x10);
  const BignumPtr bn(BN_bin2bn(serial.data(), static_cast<int>(serial.size()), nullptr));
  const IntegerPtr number(bn ? BN_to_ASN1_INTEGER(bn.get(), nullptr) : nullptr);
  if (!number || !X509_set_serialNumber(x.get(), number.get())) throw std::runtime_error("no serial");

  // This pointer belongs to the certificate and must not be freed. Entries are appended in the
  // order of request.subject, each as its own RDN, so the parts must already be in DER order.
  X509_NAME *subject = X509_get_subject_name(x.get());
  for (const auto &[attribute, value] : request.subject)
    if (!X509_NAME_add_entry_by_txt(subject, attribute.c_str(), MBSTRING_UTF8,
                                    reinterpret_cast<const unsigned char *>(value.c_str()), -1, -1, 0))
      throw std::runtime_error("bad name attribute " + attribute + "=" + value);
  X509 *issuer = request.issuer != nullptr ? request.issuer->certificate.get() : x.get();
  if (!X509_set_issuer_name(x.get(), X509_get_subject_name(issuer))) throw std::runtime_error("no issuer");
  if (!ASN1_TIME_set(X509_getm_notBefore(x.get()), static_cast<time_t>(request.validity.notBefore)) ||
      !ASN1_TIME_set(X509_getm_notAfter(x.get()), static_cast<time_t>(request.validity.notAfter)))
    throw std::runtime_error("bad validity");
  setPublicKey(x.get(), *request.key);

  X509V3_CTX ctx;
  // The context tells the extension code which certificates to read: the subject for "hash" and
  // the issuer for "keyid:always".
  X509V3_set_ctx(&ctx, issuer, x.get(), nullptr, nullptr, 0);
  if (request.basicConstraints != nullptr) addConf(x.get(), &ctx, NID_basic_constraints, request.basicConstraints);
  if (request.keyUsage != nullptr) addConf(x.get(), &ctx, NID_key_usage, request.keyUsage);
  addConf(x.get(), &ctx, NID_subject_key_identifier, "hash");
  // "always" makes a missing issuer key identifier an error. Authorities have one because they are
  // issued by this same function.
  if (request.issuer != nullptr) addConf(x.get(), &ctx, NID_authority_key_identifier, "keyid:always");
  for (const auto &[oid, value] : request.raw) addRaw(x.get(), oid, value);

  // Only the signer needs a usable pkey, so a KCDSA-labelled subject key can be certified by an
  // RSA authority but could not sign for itself.
  const KeyPair &signer = request.issuer != nullptr ? *request.issuer->key : *request.key;
  if (!signer.pkey || X509_sign(x.get(), signer.pkey.get(), EVP_sha256()) <= 0)
    throw std::runtime_error("cannot sign the certificate");
  return x;
}

// Returns privateKeyInfo encrypted under the password from options. The input structures point
// straight into the caller's buffers, which therefore have to stay alive during the call; the
// casts only satisfy the non-const fields. Every key form other than Pbes2Seed takes the SEED-CBC
// with SHA-1 scheme.
Bytes encryptKey(const Bytes &privateKeyInfo, const UserOptions &options) {
  VLT_BIN plain{static_cast<uint32_t>(privateKeyInfo.size()), const_cast<uint8_t *>(privateKeyInfo.data())};
  VLT_BIN password{static_cast<uint32_t>(options.password.size()),
                   reinterpret_cast<unsigned char *>(const_cast<char *>(options.password.data()))};
  VLT_BIN out{};
  const int scheme = options.keyForm == KeyForm::Pbes2Seed ? VLT_PKCS8_PBES2_SEED : VLT_PKCS8_SEED_CBC_WITH_SHA1;
  const int rc = VLT_PKCS8_EncodeEncPrivKeyInfo(&out, &plain, &password, scheme, options.iterations);
  if (rc != 0) throw std::runtime_error("key encryption failed with code " + std::to_string(rc));
  // The result must be copied before the reset, after which out no longer holds it.
  Bytes encrypted(out.value, out.value + out.length);
  VLT_BIN_Reset(&out);
  return encrypted;
}

// Issues the signing certificate of a set and, when asked, the key-management one, each with its key
// from makeKey(role) and its PrivateKeyInfo as prepare(key, role) makes it, encrypted as asked.
template <typename MakeKey, typename Prepare>
void issuePairs(CertificateSet &set, IssueRequest request, const UserOptions &options, MakeKey makeKey, Prepare prepare) {
  // Each row points at the members of set that the loop fills. The request was passed by value, so
  // its key and key usage can be replaced for each row without touching the caller's copy.
  const struct {
    const char *role;
    const char *keyUsage;
    Bytes *certificate, *privateKeyInfo, *key;
  } slots[] = {
      {"sign", "critical,digitalSignature,nonRepudiation", &set.signCertificate, &set.signPrivateKeyInfo, &set.signKey},
      {"km", "critical,keyEncipherment", &set.kmCertificate, &set.kmPrivateKeyInfo, &set.kmKey},
  };
  for (const auto &slot : slots) {
    // The signing row comes first, so stopping here leaves the key-management members empty, and
    // the writer takes an empty kmCertificate as the sign to write no such files.
    if (slot.certificate == &set.kmCertificate && !options.keyManagement) break;
    // This shared pointer keeps the pair alive while request.key refers to it without owning it.
    const std::shared_ptr<KeyPair> key = makeKey(slot.role);
    request.key = key.get();
    request.keyUsage = slot.keyUsage;
    *slot.certificate = encode(issue(request).get());
    *slot.privateKeyInfo = prepare(*key, std::string(slot.role));
    *slot.key = encryptKey(*slot.privateKeyInfo, options);
  }
}

// Each authority's personal general-purpose policy, so generated sets read like issued ones and
// find their names in the installed policy table.
std::string npkiPolicy(const std::string &organisation) {
  static const std::pair<const char *, const char *> policies[] = {
      {"yessign", "1.2.410.200005.1.1.1"},     {"CrossCert", "1.2.410.200004.5.4.1.1"},
      {"SignKorea", "1.2.410.200004.5.1.1.5"}, {"KICA", "1.2.410.200004.5.2.1.2"},
      {"TradeSign", "1.2.410.200012.1.1.1"},   {"NCASign", "1.2.410.200004.5.3.1.9"},
  };
  for (const auto &[name, oid] : policies) {
    if (organisation == name) return oid;
  }
  // KISA is a known authority without a row in the table, so it ends up here.
  return "1.2.410.200004.5.1.1.1";
}

}  // namespace

// Besides listing the names for callers, this decides which ones authority() accepts. "KISA" here
// is an issuing authority below the root, separate from "root" itself, although both carry O=KISA.
const std::vector<std::string> &npkiAuthorities() {
  static const std::vector<std::string> names = {"yessign", "CrossCert", "SignKorea", "KICA",
                                                 "TradeSign", "NCASign",  "KISA"};
  return names;
}

// Starting a day in the past keeps the certificate valid for a reader whose clock runs up to a day
// behind.
Validity Validity::valid(int days) {
  const int64_t now = std::time(nullptr);
  return {now - kDay, now + days * kDay};
}
// The period is always 365 days long: expired(30) runs from 395 days ago to 30 days ago.
Validity Validity::expired(int daysAgo) {
  const int64_t now = std::time(nullptr);
  return {now - (365 + daysAgo) * kDay, now - daysAgo * kDay};
}
// Unlike valid(), this starts a full year back, so expiringIn(7) gives a 372-day period with a
// week left.
Validity Validity::expiringIn(int days) {
  const int64_t now = std::time(nullptr);
  return {now - 365 * kDay, now + days * kDay};
}
// notYetValid(10) starts in 10 days and ends in 375.
Validity Validity::notYetValid(int days) {
  const int64_t now = std::time(nullptr);
  return {now + days * kDay, now + (days + 365) * kDay};
}

// Picks the class by the first prefix the policy text begins with: "1.2.410.100001.5.3.1.7" gives
// Class1. A policy matching no row gets Class2. The result names the folder that a GPKI set is
// installed in.
std::string gpkiClassOf(const std::string &policy) {
  static const std::pair<const char *, const char *> kClasses[] = {
      {"1.2.410.100001.2.1", "Class1"},     {"1.2.410.100001.2.2", "Class2"},
      {"1.2.410.100001.5.3.1.1", "Class1"}, {"1.2.410.100001.5.3.1.5", "Class1"},
      {"1.2.410.100001.5.3.1.7", "Class1"}, {"1.2.410.100001.5.3.1.9", "Class1"},
  };
  for (const auto &[prefix, name] : kClasses)
    if (policy.compare(0, std::char_traits<char>::length(prefix), prefix) == 0) return name;
  return "Class2";
}

Generator::Generator() : Generator(Options{}) {}
Generator::Generator(Options options) : options_(std::move(options)) {}
Generator::~Generator() = default;

// Returns the same pair for a role throughout the generator's life, creating or loading it on
// first use. If rsaKey throws, the slot stays empty and the next call tries again.
std::shared_ptr<KeyPair> Generator::key(const std::string &role) {
  auto &slot = keys_[role];
  if (!slot) slot = rsaKey(options_.bits, options_.keyCache, options_.keyPrefix + role);
  return slot;
}

// Issues an authority on first use and returns the stored one afterwards. Asking for an issuing
// authority also issues its root through a recursive call.
Generator::Authority &Generator::authority(const std::string &name) {
  // This reference is held across the recursive call, which may insert another entry, so
  // authorities_ must be a container whose references survive insertion, as std::map's do.
  auto &slot = authorities_[name];
  if (slot) return *slot;
  const int64_t now = std::time(nullptr);
  IssueRequest request;
  // The long period encloses those of the user sets: an expired(n) set starts 365 + n days ago,
  // which stays inside the 1825 days here for n up to about 1460.
  request.validity = {now - 5 * 365 * kDay, now + 3650 * kDay};
  auto made = std::make_unique<Authority>();
  if (name == "root") {
    request.subject = {{"C", "kr"}, {"O", "KISA"}, {"OU", "Korea Certification Authority Central"}, {"CN", "Test RootCA"}};
    made->key = key("root");
    request.basicConstraints = "critical,CA:TRUE";
    made->organisation = "KISA";
  } else if (name == "gpki-root") {
    request.subject = {{"C", "KR"}, {"O", kGovernment}, {"OU", "GPKI"}, {"CN", "GPKI Test RootCA"}};
    made->key = key("gpki-root");
    request.basicConstraints = "critical,CA:TRUE";
    made->organisation = kGovernment;
  } else if (name == "gpki-ca") {
    request.subject = {{"C", "KR"}, {"O", kGovernment}, {"OU", "GPKI"}, {"CN", "GPKI Test CA"}};
    made->key = key("gpki-ca");
    request.issuer = &authority("gpki-root");
    request.basicConstraints = "critical,CA:TRUE,pathlen:0";
    made->organisation = kGovernment;
  } else {
    const auto &all = npkiAuthorities();
    if (std::find(all.begin(), all.end(), name) == all.end())
      throw std::invalid_argument("unknown authority " + name);
    request.subject = {{"C", "kr"}, {"O", name}, {"OU", "AccreditedCA"}, {"CN", name + "CA Class 2"}};
    // All NPKI issuing authorities share the "ca" key and so differ by name, not by key or key
    // identifier.
    made->key = key("ca");
    request.issuer = &authority("root");
    // pathlen:0 lets this authority issue end-entity certificates but no further authorities.
    request.basicConstraints = "critical,CA:TRUE,pathlen:0";
    made->organisation = name;
  }
  request.keyUsage = "critical,keyCertSign,cRLSign";
  request.key = made->key.get();
  made->certificate = issue(request);
  made->der = encode(made->certificate.get());
  // Stored only once complete, so an exception above never leaves a half-built authority to be
  // returned later.
  slot = std::move(made);
  return *slot;
}

// These accessors issue the authority on first use. The references point into entries of
// authorities_, so they must not outlive the generator.
const Bytes &Generator::rootCertificate() { return authority("root").der; }
const Bytes &Generator::authorityCertificate(const std::string &organisation) { return authority(organisation).der; }
const Bytes &Generator::gpkiRootCertificate() { return authority("gpki-root").der; }
const Bytes &Generator::gpkiAuthorityCertificate() { return authority("gpki-ca").der; }

// Issues an NPKI set. Looking up the authority first rejects an unknown name before any key is
// made. The set then collects the names and identity values, and one request carrying them serves
// both certificates.
CertificateSet Generator::npkiUser(const UserOptions &options) {
  Authority &ca = authority(options.authority);
  CertificateSet set;
  set.pki = Pki::Npki;
  set.issuerOrganisation = options.authority;
  set.policy = options.policy.empty() ? npkiPolicy(options.authority) : options.policy;
  set.commonName = options.name + "()00" + digits(17);
  const std::vector<std::string> units =
      options.units.empty() ? std::vector<std::string>{"XYZBank", "personal4IB"} : options.units;
  NameParts subject = {{"C", "kr"}, {"O", options.authority}};
  // Units are given most specific first and reversed here into DER order; nameText() turns them
  // back, so the defaults read "ou=XYZBank,ou=personal4IB,o=...,c=kr".
  for (auto it = units.rbegin(); it != units.rend(); ++it) subject.push_back({"OU", *it});
  subject.push_back({"CN", set.commonName});
  set.subject = nameText(subject);

  set.randomNum = randomBytes(20);
  Bytes idn(options.identityNumber.begin(), options.identityNumber.end());
  idn.insert(idn.end(), set.randomNum.begin(), set.randomNum.end());
  // The VID is a double SHA-256 over the identity number followed by the random number; a
  // 13-character number gives 33 bytes of input and a 32-byte result.
  set.vid = sha256(sha256(idn));

  // The .example top-level domain is reserved, so these URLs cannot name a real host.
  const std::string host = lowerCase(options.authority) + ".example";
  IssueRequest request;
  request.subject = subject;
  request.issuer = &ca;
  request.validity = options.validity;
  request.raw = {
      {"2.5.29.32", policiesExtension(set.policy, "http://www." + host + "/cps.htm",
                                      "이 인증서는 시험용으로 발급되었습니다")},
      {"2.5.29.17", identifyDataExtension(options.name, set.vid)},
      {"2.5.29.31", crlDistributionPointsExtension("http://crl." + host + "/dp/dp1.crl")},
      {"1.3.6.1.5.5.7.1.1", ocspAccessExtension("http://ocsp." + host + ":4612")},
  };

  // With a key cache the user keys are shared by every set; without one each set gets its own.
  issuePairs(
      set, request, options,
      [&](const std::string &role) {
        return options_.keyCache.empty() ? rsaKey(options_.bits, {}, {}) : key("user-" + role);
      },
      [&](const KeyPair &key, const std::string &role) {
        // The signing key must carry the very number hashed into set.vid; with another one, the
        // VID could not be recomputed from the key and the identity number.
        return withRandomNum(key.privateKeyInfo, role == "sign" ? set.randomNum : randomBytes(20));
      });
  return set;
}

// Issues a GPKI set along the same path as npkiUser(), but with the policy as its only raw
// extension, so randomNum and vid are not filled in.
CertificateSet Generator::gpkiUser(const UserOptions &options) {
  Authority &ca = authority("gpki-ca");
  CertificateSet set;
  set.pki = Pki::Gpki;
  set.issuerOrganisation = kGovernment;
  set.policy = options.policy.empty() ? "1.2.410.100001.2.2" : options.policy;
  // Must follow the choice of policy, since the class is derived from it; the default policy gives
  // Class2.
  set.gpkiClass = gpkiClassOf(set.policy);
  // The three random digits, as in "Kim042", also end up in the file names, which are built from
  // the common name.
  set.commonName = options.name + digits(3);
  const std::vector<std::string> units =
      options.units.empty() ? std::vector<std::string>{"people", "Ministry of the Interior"} : options.units;
  NameParts subject = {{"C", "KR"}, {"O", kGovernment}};
  for (auto it = units.rbegin(); it != units.rend(); ++it) subject.push_back({"OU", *it});
  subject.push_back({"CN", set.commonName});
  set.subject = nameText(subject);

  IssueRequest request;
  request.subject = subject;
  request.issuer = &ca;
  request.validity = options.validity;
  request.raw = {{"2.5.29.32", policiesExtension(set.policy, "http://www.gpki.example/cps.html",
                                              "이 인증서는 시험용 행정전자서명 인증서입니다")}};

  issuePairs(
      set, request, options,
      [&](const std::string &role) {
        // These pairs have no pkey, which works because the RSA key of gpki-ca signs and
        // setPublicKey() copies the encoded public key.
        if (options.kcdsa) return kcdsaKey();
        return options_.keyCache.empty() ? rsaKey(options_.bits, {}, {}) : key("gpki-" + role);
      },
      [](const KeyPair &key, const std::string &) { return key.privateKeyInfo; });
  return set;
}

}  // namespace omk::fixture
