// What the SSL fuzz targets share: the input served as the peer's byte stream (with a
// would-block between pieces), callbacks that accept whatever they are shown, and fixed randoms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "VortaAcSSL.h"

namespace omk::fuzz {

struct PeerFeed {
  const uint8_t *data = nullptr;
  size_t size = 0;
  size_t at = 0;
  size_t piece = 1;
  bool blockNext = false;
};

inline int feedRecv(intptr_t user, unsigned char *buffer, int maximum) {
  PeerFeed &f = *reinterpret_cast<PeerFeed *>(user);
  f.blockNext = !f.blockNext;
  if (!f.blockNext) return VLT_SSL_IO_WOULD_BLOCK;
  if (f.at == f.size) return 0;
  size_t n = f.size - f.at;
  if (n > f.piece) n = f.piece;
  if (n > static_cast<size_t>(maximum)) n = static_cast<size_t>(maximum);
  std::memcpy(buffer, f.data + f.at, n);
  f.at += n;
  return static_cast<int>(n);
}

// Everything sent is taken whole.
inline int feedSend(intptr_t, const unsigned char *, int length) { return length; }

inline int fixedRandom(unsigned char *buffer, int length) {
  std::memset(buffer, 0x5A, static_cast<size_t>(length));
  return 0;
}

inline int fill(VLT_BIN *out, size_t length, unsigned char value) {
  unsigned char bytes[256];
  std::memset(bytes, value, sizeof bytes);
  if (length > sizeof bytes) length = sizeof bytes;
  return VLT_BIN_Set(out, bytes, static_cast<uint32_t>(length));
}

// A one-certificate chain of a few DER-looking bytes.
inline int dummyChain(unsigned char *kind, VLT_BLIST **chain, const VLT_BLIST *) {
  static const unsigned char certificate[] = {0x30, 0x03, 0x02, 0x01, 0x01};
  *kind = VLT_SSL_CERT_KIND_X509;
  *chain = VLT_SSL_BLIST_New();
  (*chain)->item = VLT_SSL_BIN_Set(sizeof certificate, certificate);
  return 0;
}

// Accepts every chain and signature; signs and encrypts to fixed bytes.
inline VLT_SSL_CALLBACKS acceptingCallbacks() {
  VLT_SSL_CALLBACKS cb{};
  cb.certcb_verifycertificate = [](int, const VLT_BLIST *) { return 0; };
  cb.certcb_getselfcertificate = dummyChain;
  cb.certcb_computesignature = [](VLT_BIN *out, int, const VLT_BIN *) { return fill(out, 128, 0x11); };
  cb.certcb_verifysignature = [](const VLT_BIN *, int, const VLT_BIN *, int, const VLT_BIN *) { return 0; };
  cb.certcb_encryptmessage = [](VLT_BIN *out, int, const VLT_BIN *, int, const VLT_BIN *) {
    return fill(out, 128, 0x22);
  };
  cb.tempkeycb_getrandom = fixedRandom;
  cb.iocb_recv = feedRecv;
  cb.iocb_send = feedSend;
  return cb;
}

// The session the last completed server handshake wrote, for the targets that resume it.
struct StoredSession {
  std::vector<uint8_t> id, master;
  unsigned char version[2] = {}, suite[2] = {};
};

inline StoredSession &storedSession() {
  static StoredSession s;
  return s;
}

inline int writeSession(const unsigned char version[2], const VLT_BIN *id, const unsigned char suite[2],
                        unsigned char, int, const VLT_BIN *, const VLT_BIN *master, unsigned char) {
  StoredSession &s = storedSession();
  s.id.assign(id->value, id->value + id->length);
  s.master.assign(master->value, master->value + master->length);
  std::memcpy(s.version, version, 2);
  std::memcpy(s.suite, suite, 2);
  return 0;
}

// The stored session when id names it, else -1.
inline int readStoredSession(unsigned char version[2], unsigned char suite[2], unsigned char *compression,
                             int *peerKind, VLT_BIN *, VLT_BIN *master, unsigned char *attribute, const VLT_BIN *id) {
  const StoredSession &s = storedSession();
  if (id == nullptr || s.id.empty() || id->length != s.id.size() || std::memcmp(id->value, s.id.data(), id->length) != 0)
    return -1;
  std::memcpy(version, s.version, 2);
  std::memcpy(suite, s.suite, 2);
  *compression = 0;
  *peerKind = VLT_SSL_CERT_KIND_X509;
  *attribute = 0;
  return VLT_BIN_Set(master, s.master.data(), static_cast<uint32_t>(s.master.size()));
}

// The suites a fuzz input may configure, by its two selector bits.
inline const unsigned char *suiteSet(uint8_t selector) {
  static const unsigned char kSets[4][4] = {{11, 10, 5, 0}, {4, 3, 109, 0}, {9, 110, 11, 0}, {10, 0, 0, 0}};
  return kSets[selector & 3];
}

}  // namespace omk::fuzz
