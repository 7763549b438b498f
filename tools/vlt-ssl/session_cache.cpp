/*
 * Wipes a cached session's master secret before its memory is released.
 */
#include "session_cache.h"

#include "VortaAcIO.h"

namespace vltssl {

CachedSession::~CachedSession() {
  if (!master.empty()) VLT_Memory_Wipe(master.data(), master.size());
}

}  // namespace vltssl
