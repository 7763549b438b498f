// The callback table of one side of a connection. The library's callbacks carry no pointer of the
// caller's, so each table is bound to a numbered slot that names the side it acts for.
#pragma once

#include "VortaAcSSL.h"
#include "credentials.h"
#include "session_cache.h"

namespace vltssl {

struct Peer {
  Credentials credentials;
  // Server: sessions offered back by clients are looked up here (none: every handshake is full).
  bool cacheSessions = true;
  SessionCache sessions;
  // Counters the probe reports: chains verified (a resumed client verifies none) and sessions
  // found in the cache.
  int verifyCalls = 0;
  int sessionHits = 0;
  PeerKeys peerKeys;
};

constexpr int kSlots = 4;

// A table whose certificate, key and session slots act for peer (slot 0 to kSlots - 1; binding a
// slot again replaces its peer). trace: the trace slots print to standard output. The I/O slots are
// left empty (the socket is used).
VLT_SSL_CALLBACKS bindPeer(int slot, Peer *peer, bool trace);

}  // namespace vltssl
