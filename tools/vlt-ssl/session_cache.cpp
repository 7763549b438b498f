#include "session_cache.h"

#include <openssl/crypto.h>

namespace vltssl {

CachedSession::~CachedSession() {
  if (!master.empty()) OPENSSL_cleanse(master.data(), master.size());
}

}  // namespace vltssl
