/*
 * Answers the SSL library's certificate, key and session callbacks from the Peer bound to a slot.
 * bindPeer records the peer in g_peers and returns a table of plain functions made for that slot
 * number, and each of them finds its peer again through the same array. The callbacks convert the
 * library's buffers to Bytes, leave the RSA and chain work to the credentials code, and copy
 * results back with fill or makeList. A peer therefore has to be bound before its table is used
 * and must stay alive as long as the table is in use.
 */
#include "callbacks.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <utility>

#include "trace_output.h"
#include "VortaAcIO.h"

namespace vltssl {
namespace {

// One entry per slot, null until bindPeer sets it. The pointers are borrowed, so nothing here
// frees a peer.
std::array<Peer *, kSlots> g_peers{};

constexpr int kNoCertificate = VLT_SSL_ERR_NO_CERTIFICATE;

Bytes bytesOf(const VLT_BIN *bin) {
  // A missing buffer and one without a value both become empty Bytes, so callers need no null
  // checks of their own.
  if (bin == nullptr || bin->value == nullptr) return {};
  return Bytes(bin->value, bin->value + bin->length);
}

// Fills an output buffer the library owns afterwards.
bool fill(VLT_BIN *out, const Bytes &bytes) {
  return out != nullptr && VLT_BIN_Set(out, bytes.data(), static_cast<uint32_t>(bytes.size())) == 0;
}

// A new list holding the items; null for none.
VLT_BLIST *makeList(const std::vector<Bytes> &items) {
  VLT_BLIST *head = nullptr;
  // tail is the address of the link to write next: first head, then the next field of the node
  // just added. Items so keep their order without a walk to the end, which matters for a
  // certificate chain, where the first entry is the side's own certificate.
  VLT_BLIST **tail = &head;
  for (const Bytes &item : items) {
    VLT_BLIST *node = VLT_SSL_BLIST_New();
    if (node == nullptr) break;
    node->item = VLT_SSL_BIN_Set(static_cast<int>(item.size()), item.data());
    *tail = node;
    tail = &node->next;
  }
  return head;
}

// Each S gives its own set of static functions, so the slot number is part of the function's
// address. That replaces the context pointer the callbacks lack. peer() dereferences the entry
// unchecked, hence the need to bind first.
template <int S>
struct Slot {
  static Peer &peer() { return *g_peers[S]; }

  static int verifyCertificate(int kind, const VLT_BLIST *chain) {
    // Counted before the checks, so refused chains are included in the number.
    ++peer().verifyCalls;
    if (chain == nullptr) return VLT_SSL_ERR_INVALID_INPUT;
    if (kind != VLT_SSL_CERT_KIND_X509) return -1;
    // Without loaded anchors there is nothing to check against, and an X.509 chain is accepted as
    // it comes.
    if (peer().credentials.anchors.empty()) return 0;
    std::vector<Bytes> items;
    for (; chain != nullptr; chain = chain->next) items.push_back(bytesOf(chain->item));
    return verifyChain(items, peer().credentials.anchors) ? 0 : -1;
  }

  static int getSelfCertificate(unsigned char *kind, VLT_BLIST **chain, const VLT_BLIST *) {
    if (kind == nullptr || chain == nullptr) return VLT_SSL_ERR_INVALID_INPUT;
    // Having no certificate gets its own code, apart from the -1 of a list that could not be
    // built.
    if (peer().credentials.chain.empty()) return kNoCertificate;
    *kind = VLT_SSL_CERT_KIND_X509;
    *chain = makeList(peer().credentials.chain);
    return *chain != nullptr ? 0 : -1;
  }

  static int computeSignature(VLT_BIN *signature, int, const VLT_BIN *digest) {
    Bytes out;
    if (!rsaSign(peer().credentials.key.get(), bytesOf(digest), out)) return -1;
    return fill(signature, out) ? 0 : -1;
  }

  static int verifySignature(const VLT_BIN *signature, int, const VLT_BIN *digest, int kind,
                             const VLT_BIN *certificate) {
    if (kind != VLT_SSL_CERT_KIND_X509) return -1;
    // peerKeys keeps the last certificate's key, so checking a signature and then encrypting for
    // the same certificate parses it once. A certificate that does not parse gives a null key,
    // which rsaVerify turns into false.
    return rsaVerify(peer().peerKeys.of(bytesOf(certificate)), bytesOf(digest), bytesOf(signature)) ? 0 : -1;
  }

  static int encryptMessage(VLT_BIN *out, int mode, const VLT_BIN *premaster, int kind, const VLT_BIN *certificate) {
    if (mode != 1 || kind != VLT_SSL_CERT_KIND_X509) return -1;
    Bytes encrypted;
    if (!rsaEncrypt(peer().peerKeys.of(bytesOf(certificate)), bytesOf(premaster), encrypted)) return -1;
    return fill(out, encrypted) ? 0 : -1;
  }

  static int decryptMessage(VLT_BIN *out, int mode, const VLT_BIN *encrypted) {
    if (mode != 1) return -1;
    Bytes plain;
    // fill runs only after a successful decryption. The local copy of the plaintext is wiped on
    // both outcomes, so the one left is the library's.
    const bool ok = peer().credentials.decrypt(bytesOf(encrypted), plain) && fill(out, plain);
    VLT_Memory_Wipe(plain.data(), plain.size());
    return ok ? 0 : -1;
  }

  static int getCaDnList(VLT_BLIST **names) {
    // Without anchors the list is null and the call still succeeds, unlike getSelfCertificate,
    // where an empty chain is an error.
    if (names == nullptr) return VLT_SSL_ERR_INVALID_INPUT;
    *names = makeList(peer().credentials.caNames);
    return 0;
  }

  static int createSession(VLT_BIN *id, int length) {
    Bytes bytes(static_cast<size_t>(length));
    if (length <= 0 || RAND_bytes(bytes.data(), length) != 1) return -1;
    return fill(id, bytes) ? 0 : -1;
  }

  static int readSession(unsigned char version[2], unsigned char suite[2], unsigned char *compression, int *peerKind,
                         VLT_BIN *peerCertificate, VLT_BIN *master, unsigned char *attribute, const VLT_BIN *id) {
    // With the cache off or the id unknown, -1 reports that there is no session to resume.
    if (!peer().cacheSessions) return -1;
    const CachedSession *s = peer().sessions.find(bytesOf(id));
    if (s == nullptr) return -1;
    version[0] = s->version[0];
    version[1] = s->version[1];
    suite[0] = s->suite[0];
    suite[1] = s->suite[1];
    *compression = s->compression;
    *peerKind = s->peerKind;
    *attribute = s->attribute;
    // The master secret must be copied for a hit. The certificate is copied only when the session
    // has one; otherwise the caller's buffer stays as it was. The hit is counted after both
    // copies, so a failed copy is not reported as a resumption.
    if (!fill(master, s->master) || (!s->peerCertificate.empty() && !fill(peerCertificate, s->peerCertificate))) {
      return -1;
    }
    ++peer().sessionHits;
    return 0;
  }

  static int writeSession(const unsigned char version[2], const VLT_BIN *id, const unsigned char suite[2],
                          unsigned char compression, int peerKind, const VLT_BIN *peerCertificate,
                          const VLT_BIN *master, unsigned char attribute) {
    // Not caching is no error: the write reports success and the session is simply not kept.
    if (!peer().cacheSessions) return 0;
    CachedSession s;
    s.version[0] = version[0];
    s.version[1] = version[1];
    s.suite[0] = suite[0];
    s.suite[1] = suite[1];
    s.compression = compression;
    s.peerKind = peerKind;
    s.peerCertificate = bytesOf(peerCertificate);
    s.master = bytesOf(master);
    s.attribute = attribute;
    peer().sessions.store(bytesOf(id), s);
    return 0;
  }

  static VLT_SSL_CALLBACKS table() {
    // Value-initialised, so slots not assigned below stay null, the I/O ones among them; bindPeer
    // adds the trace slots.
    VLT_SSL_CALLBACKS cb{};
    cb.certcb_verifycertificate = verifyCertificate;
    cb.certcb_getselfcertificate = getSelfCertificate;
    cb.certcb_computesignature = computeSignature;
    cb.certcb_verifysignature = verifySignature;
    cb.certcb_encryptmessage = encryptMessage;
    cb.certcb_decryptmessage = decryptMessage;
    cb.certcb_getcadnlist = getCaDnList;
    cb.sessioncb_createsession = createSession;
    cb.sessioncb_readsession = readSession;
    cb.sessioncb_writesession = writeSession;
    return cb;
  }
};

template <size_t... I>
VLT_SSL_CALLBACKS tableFor(int slot, std::index_sequence<I...>) {
  VLT_SSL_CALLBACKS cb{};
  ((slot == static_cast<int>(I) ? (cb = Slot<I>::table(), 0) : 0), ...);
  return cb;
}

}  // namespace

VLT_SSL_CALLBACKS bindPeer(int slot, Peer *peer, bool trace) {
  // Slots 0 to 3 are valid. Any other number returns a table with no callbacks and leaves g_peers
  // unchanged.
  if (slot < 0 || slot >= kSlots) return VLT_SSL_CALLBACKS{};
  g_peers[static_cast<size_t>(slot)] = peer;
  VLT_SSL_CALLBACKS cb = tableFor(slot, std::make_index_sequence<kSlots>{});
  if (trace) {
    cb.tracecb_print = tracePrint;
    cb.tracecb_hexdump = traceHexdump;
    cb.tracecb_record = traceRecord;
  }
  return cb;
}

}  // namespace vltssl
