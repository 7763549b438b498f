// PKCS#12 files of key and certificate pairs. Keys travel as the EncryptedPrivateKeyInfo they were
// handed in: the key safe is written by hand so its bytes are exactly those keys.
#include <openssl/pkcs12.h>

#include <string>
#include <vector>

#include "certificate.h"
#include "context.h"

namespace vlt {
namespace {

constexpr int kIterations = 2048;
// Far above any real file; a count beyond it is refused before any key is derived from it, so a
// hostile file cannot keep the browser thread hashing for minutes.
constexpr uint64_t kMaxIterations = 1'000'000;
constexpr const char *kOidShroudedKeyBag = "1.2.840.113549.1.12.10.1.2";
constexpr const char *kOidLocalKeyId = "1.2.840.113549.1.9.21";

struct Pair {
  Bytes key;
  Bytes certificate;
  Bytes keyId;
};

// A password as OpenSSL's PKCS#12 calls take it: a pointer that is never null, and its length.
struct Password {
  explicit Password(const VLT_BIN *bin) {
    const der::Span p = view(bin);
    text = p.empty() ? "" : reinterpret_cast<const char *>(p.data());
    length = static_cast<int>(p.size());
  }
  const char *text;
  int length;
};

Bytes localKeyIdAttribute(const Bytes &id) {
  const Bytes values = der::tlv(der::kSet, der::span(der::octetString(der::span(id))));
  const Bytes attribute = der::sequence({der::span(der::oid(kOidLocalKeyId)), der::span(values)});
  return der::tlv(der::kSet, der::span(attribute));
}

// SafeContents of shrouded key bags, each holding its key's bytes unchanged.
Bytes keySafeContents(const std::vector<Pair> &pairs) {
  Bytes bags;
  for (const Pair &p : pairs) {
    const Bytes value = der::tlv(der::contextTag(0, true), der::span(p.key));
    const Bytes bag = der::sequence({der::span(der::oid(kOidShroudedKeyBag)), der::span(value),
                                     der::span(localKeyIdAttribute(p.keyId))});
    bags.insert(bags.end(), bag.begin(), bag.end());
  }
  return der::tlv(der::kSequence, der::span(bags));
}

int collectPairs(const PFXBag *bags, std::vector<Pair> &pairs) {
  MdPtr sha1 = fetchMd("SHA1");
  if (!sha1) return VLT_ERR_PKI_CRYPTO;
  for (const PFXBag *b = bags; b != nullptr; b = b->next) {
    const der::Span key = view(&b->privateKey), cert = view(&b->certificate);
    if (key.empty() && cert.empty()) continue;  // a slot the caller left empty
    if (key.empty() || cert.empty()) return VLT_ERR_PKI_INVALID_ARGUMENT;
    Pair p;
    der::Span keyElement, certElement;
    if (!der::firstElement(key, keyElement) || keyElement[0] != der::kSequence) return VLT_ERR_PKI_BAD_ENCODING;
    if (!decodeCertificate(cert, &certElement)) return VLT_ERR_PKI_BAD_CERTIFICATE;
    p.key.assign(keyElement.begin(), keyElement.end());
    p.certificate.assign(certElement.begin(), certElement.end());
    unsigned char id[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(certElement.data(), certElement.size(), id, &n, sha1.get(), nullptr) != 1) return VLT_ERR_PKI_CRYPTO;
    p.keyId.assign(id, id + n);
    pairs.push_back(std::move(p));
  }
  return pairs.empty() ? VLT_ERR_PKI_INVALID_ARGUMENT : 0;
}

int encode(const std::vector<Pair> &pairs, const VLT_BIN *password, VLT_BIN *out) {
  const Password pass(password);
  SafebagsPtr certBags(sk_PKCS12_SAFEBAG_new_null());
  if (!certBags) return VLT_ERR_PKI_NO_MEMORY;
  for (const Pair &p : pairs) {
    X509Ptr x = decodeCertificate(der::span(p.certificate));
    if (!x) return VLT_ERR_PKI_BAD_CERTIFICATE;
    PKCS12_SAFEBAG *bag = PKCS12_SAFEBAG_create_cert(x.get());
    if (bag == nullptr) return VLT_ERR_PKI_CRYPTO;
    if (!sk_PKCS12_SAFEBAG_push(certBags.get(), bag)) {
      PKCS12_SAFEBAG_free(bag);
      return VLT_ERR_PKI_NO_MEMORY;
    }
    if (!PKCS12_add_localkeyid(bag, const_cast<uint8_t *>(p.keyId.data()), static_cast<int>(p.keyId.size())))
      return VLT_ERR_PKI_CRYPTO;
  }
  Pkcs7sPtr safes(sk_PKCS7_new_null());
  if (!safes) return VLT_ERR_PKI_NO_MEMORY;
  // Certificates: an encrypted safe, PBES2 with PBKDF2-HMAC-SHA256 and AES-256-CBC.
  Pkcs7Ptr certSafe(PKCS12_pack_p7encdata_ex(NID_aes_256_cbc, pass.text, pass.length, nullptr, 0, kIterations,
                                             certBags.get(), libctx(), nullptr));
  if (!certSafe || !sk_PKCS7_push(safes.get(), certSafe.get())) return VLT_ERR_PKI_CRYPTO;
  certSafe.release();
  // Keys: a data safe of shrouded key bags (the keys are encrypted already).
  const Bytes keys = keySafeContents(pairs);
  Pkcs7Ptr keySafe(PKCS7_new());
  if (!keySafe || !PKCS7_set_type(keySafe.get(), NID_pkcs7_data) ||
      !ASN1_OCTET_STRING_set(keySafe->d.data, keys.data(), static_cast<int>(keys.size())) ||
      !sk_PKCS7_push(safes.get(), keySafe.get()))
    return VLT_ERR_PKI_CRYPTO;
  keySafe.release();
  Pkcs12Ptr p12(PKCS12_add_safes_ex(safes.get(), NID_pkcs7_data, libctx(), nullptr));
  MdPtr sha256 = fetchMd("SHA256");
  if (!p12 || !sha256 || !PKCS12_set_mac(p12.get(), pass.text, pass.length, nullptr, 0, kIterations, sha256.get()))
    return VLT_ERR_PKI_CRYPTO;
  Bytes der;
  if (!encodeDer(p12.get(), i2d_PKCS12, der)) return VLT_ERR_PKI_CRYPTO;
  return setBin(out, view(der));
}

Bytes localKeyIdOf(const PKCS12_SAFEBAG *bag) {
  const ASN1_TYPE *id = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID);
  if (id == nullptr || id->type != V_ASN1_OCTET_STRING) return {};
  const ASN1_OCTET_STRING *s = id->value.octet_string;
  return Bytes(s->data, s->data + s->length);
}

struct Found {
  std::vector<Pair> keys;  // key and keyId
  std::vector<Pair> certificates;  // certificate and keyId
};

// The values of the shrouded key bags of a plain (data) safe, in order, as the file stores them.
std::vector<der::Span> storedKeys(const PKCS7 *safe) {
  std::vector<der::Span> keys;
  const ASN1_OCTET_STRING *data = safe->d.data;
  if (data == nullptr) return keys;
  // SafeContents ::= SEQUENCE OF SafeBag; SafeBag ::= SEQUENCE { bagId, bagValue [0] EXPLICIT, ... }
  der::Reader outer(der::Span(data->data, static_cast<size_t>(data->length))), bags;
  if (!outer.expect(der::kSequence, bags)) return keys;
  der::Span bag, oid, value, element;
  while (bags.expect(der::kSequence, bag)) {
    der::Reader fields(bag);
    if (fields.expect(der::kOid, oid) && der::equal(oid, der::span(der::oidContents(kOidShroudedKeyBag))) &&
        fields.expect(der::contextTag(0, true), value) && der::firstElement(value, element))
      keys.push_back(element);
  }
  return keys;
}

// A shrouded key as the file stores it when those bytes decode to the key OpenSSL read (a key is
// handed out as it was handed in, even where its encoding is not the shortest), else re-encoded.
bool keyBytes(const X509_SIG *key, const std::vector<der::Span> &stored, size_t index, Bytes &out) {
  if (!encodeDer(key, i2d_X509_SIG, out)) return false;
  if (index >= stored.size()) return true;
  const unsigned char *p = stored[index].data();
  X509SigPtr again(d2i_X509_SIG(nullptr, &p, static_cast<long>(stored[index].size())));
  Bytes reencoded;
  if (again && encodeDer(again.get(), i2d_X509_SIG, reencoded) && reencoded == out)
    out.assign(stored[index].begin(), stored[index].end());
  return true;
}

int collectBags(const STACK_OF(PKCS12_SAFEBAG) *bags, const std::vector<der::Span> &stored, Found &found) {
  size_t shrouded = 0;
  for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
    const PKCS12_SAFEBAG *bag = sk_PKCS12_SAFEBAG_value(bags, i);
    Pair p;
    p.keyId = localKeyIdOf(bag);
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
      case NID_pkcs8ShroudedKeyBag: {
        if (!keyBytes(PKCS12_SAFEBAG_get0_pkcs8(bag), stored, shrouded++, p.key)) return VLT_ERR_PKI_BAD_ENCODING;
        found.keys.push_back(std::move(p));
        break;
      }
      case NID_certBag: {
        if (PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate) break;
        X509Ptr x(PKCS12_SAFEBAG_get1_cert(bag));
        if (!x || !encodeDer(x.get(), i2d_X509, p.certificate)) return VLT_ERR_PKI_BAD_ENCODING;
        found.certificates.push_back(std::move(p));
        break;
      }
      default: break;  // plain key bags, CRLs, secrets: not part of a pair we hand out
    }
  }
  return 0;
}

// An iteration count as the file gives it; an absent one counts 1.
int checkIterations(const ASN1_INTEGER *count) {
  uint64_t n = 1;
  if (count != nullptr && ASN1_INTEGER_get_uint64(&n, count) != 1) return VLT_ERR_PKI_TOO_LARGE;  // negative or huge
  return n > kMaxIterations ? VLT_ERR_PKI_TOO_LARGE : 0;
}

// The count of an encrypted safe's scheme: PBES2 (PBKDF2) or a PKCS#12 PBE. Other schemes are left to
// the decryption, which refuses them.
int checkSafeIterations(const PKCS7 *safe) {
  const PKCS7_ENC_CONTENT *content = safe->d.encrypted == nullptr ? nullptr : safe->d.encrypted->enc_data;
  const X509_ALGOR *algorithm = content == nullptr ? nullptr : content->algorithm;
  if (algorithm == nullptr) return VLT_ERR_PKI_BAD_ENCODING;
  if (OBJ_obj2nid(algorithm->algorithm) == NID_pbes2) {
    Owner<PBE2PARAM, PBE2PARAM_free> pbe2(
        static_cast<PBE2PARAM *>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), algorithm->parameter)));
    if (!pbe2 || pbe2->keyfunc == nullptr || OBJ_obj2nid(pbe2->keyfunc->algorithm) != NID_id_pbkdf2)
      return VLT_ERR_PKI_BAD_ENCODING;
    Owner<PBKDF2PARAM, PBKDF2PARAM_free> kdf(static_cast<PBKDF2PARAM *>(
        ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), pbe2->keyfunc->parameter)));
    return kdf ? checkIterations(kdf->iter) : VLT_ERR_PKI_BAD_ENCODING;
  }
  Owner<PBEPARAM, PBEPARAM_free> pbe(
      static_cast<PBEPARAM *>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), algorithm->parameter)));
  return pbe ? checkIterations(pbe->iter) : 0;
}

// Before anything is derived from the password: the file carries a MAC (without one a certificate
// in a plain safe could be swapped unnoticed) and no count is beyond the limit.
int checkBeforeDerivation(const PKCS12 *p12, const STACK_OF(PKCS7) *safes) {
  if (!PKCS12_mac_present(p12)) return VLT_ERR_PKI_PFX_MAC;
  const ASN1_INTEGER *macIterations = nullptr;
  PKCS12_get0_mac(nullptr, nullptr, nullptr, &macIterations, p12);
  if (int rc = checkIterations(macIterations); rc != 0) return rc;
  for (int i = 0; i < sk_PKCS7_num(safes); ++i) {
    const PKCS7 *safe = sk_PKCS7_value(safes, i);
    if (OBJ_obj2nid(safe->type) != NID_pkcs7_encrypted) continue;
    if (int rc = checkSafeIterations(safe); rc != 0) return rc;
  }
  return 0;
}

int decode(const VLT_BIN *pfx, const VLT_BIN *password, std::vector<Pair> &pairs) {
  const der::Span bytes = view(pfx);
  der::Span element;
  if (!der::firstElement(bytes, element)) return VLT_ERR_PKI_BAD_ENCODING;
  const unsigned char *p = element.data();
  Pkcs12Ptr p12(d2i_PKCS12(nullptr, &p, static_cast<long>(element.size())));
  if (!p12) return VLT_ERR_PKI_BAD_ENCODING;
  Pkcs7sPtr safes(PKCS12_unpack_authsafes(p12.get()));
  if (!safes) return VLT_ERR_PKI_BAD_ENCODING;
  if (int rc = checkBeforeDerivation(p12.get(), safes.get()); rc != 0) return rc;
  const Password pass(password);
  if (!PKCS12_verify_mac(p12.get(), pass.text, pass.length)) return VLT_ERR_PKI_PFX_MAC;
  Found found;
  for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
    PKCS7 *safe = sk_PKCS7_value(safes.get(), i);
    SafebagsPtr bags;
    std::vector<der::Span> stored;
    switch (OBJ_obj2nid(safe->type)) {
      case NID_pkcs7_data:
        bags.reset(PKCS12_unpack_p7data(safe));
        stored = storedKeys(safe);
        break;
      case NID_pkcs7_encrypted: bags.reset(PKCS12_unpack_p7encdata(safe, pass.text, pass.length)); break;
      default: continue;
    }
    if (!bags) return OBJ_obj2nid(safe->type) == NID_pkcs7_encrypted ? VLT_ERR_PKI_BAD_PASSWORD : VLT_ERR_PKI_BAD_ENCODING;
    if (int rc = collectBags(bags.get(), stored, found); rc != 0) return rc;
  }
  // Pair keys with certificates by their local key identifiers; files without them pair in order.
  bool anyIds = false;
  for (const Pair &k : found.keys) anyIds |= !k.keyId.empty();
  for (size_t i = 0; i < found.keys.size(); ++i) {
    Pair &k = found.keys[i];
    const Pair *match = nullptr;
    if (anyIds) {
      for (const Pair &c : found.certificates)
        if (!k.keyId.empty() && c.keyId == k.keyId) match = &c;
    } else if (i < found.certificates.size()) {
      match = &found.certificates[i];
    }
    if (match == nullptr) continue;
    k.certificate = match->certificate;
    pairs.push_back(std::move(k));
  }
  return pairs.empty() ? VLT_ERR_PKI_PFX_CONTENT : 0;
}

}  // namespace
}  // namespace vlt

using namespace vlt;

extern "C" {

PFXBag *VLT_PFXBag_New(void) { return static_cast<PFXBag *>(VLT_calloc(1, sizeof(PFXBag))); }

void VLT_PFXBag_Free(PFXBag *list) {
  while (list != nullptr) {
    PFXBag *next = list->next;
    VLT_BIN_Reset(&list->privateKey);
    VLT_BIN_Reset(&list->certificate);
    VLT_free(list);
    list = next;
  }
}

int VLT_PKCS12_EncodePFXEx(VLT_BIN *out, int selector, int reserved1, int reserved2, int reserved3, int reserved4,
                           int reserved5, const VLT_BIN *password, const PFXBag *bags) {
  return guarded([&]() -> int {
    if (out == nullptr || password == nullptr || view(password).empty() || bags == nullptr ||
        (reserved1 | reserved2 | reserved3 | reserved4 | reserved5) != 0)
      return VLT_ERR_PKI_INVALID_ARGUMENT;
    if (selector != VLT_PKCS12_PBES2_AES256) return VLT_ERR_PKI_UNSUPPORTED_ALGORITHM;
    std::vector<Pair> pairs;
    if (int rc = collectPairs(bags, pairs); rc != 0) return rc;
    return encode(pairs, password, out);
  });
}

int VLT_PKCS12_DecodePFXEx(int *count, int reserved1, int reserved2, int reserved3, int reserved4, int reserved5,
                           const VLT_BIN *pfx, const VLT_BIN *password, PFXBag *first) {
  return guarded([&]() -> int {
    if (count == nullptr || pfx == nullptr || view(pfx).empty() || password == nullptr || first == nullptr ||
        (reserved1 | reserved2 | reserved3 | reserved4 | reserved5) != 0)
      return VLT_ERR_PKI_INVALID_ARGUMENT;
    std::vector<Pair> pairs;
    if (int rc = decode(pfx, password, pairs); rc != 0) return rc;
    // Build the whole list before touching the caller's node.
    PFXBag head{};
    PFXBag *tail = &head;
    int rc = 0;
    for (size_t i = 0; i < pairs.size() && rc == 0; ++i) {
      PFXBag *node = i == 0 ? &head : VLT_PFXBag_New();
      if (node == nullptr) {
        rc = VLT_ERR_PKI_NO_MEMORY;
        break;
      }
      if (node != &head) tail = tail->next = node;
      rc = setBin(&node->privateKey, der::span(pairs[i].key));
      if (rc == 0) rc = setBin(&node->certificate, der::span(pairs[i].certificate));
    }
    if (rc != 0) {
      VLT_PFXBag_Free(head.next);
      VLT_BIN_Reset(&head.privateKey);
      VLT_BIN_Reset(&head.certificate);
      return rc;
    }
    VLT_PFXBag_Free(first->next);
    VLT_BIN_Reset(&first->privateKey);
    VLT_BIN_Reset(&first->certificate);
    *first = head;
    *count = static_cast<int>(pairs.size());
    return 0;
  });
}

}  // extern "C"
