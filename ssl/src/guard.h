// Keeps C++ exceptions inside the library: an exported call that runs out of memory answers 39003,
// any other escape 39002, stored as the context's last error.
#pragma once

#include <new>

#include "context.h"
#include "crypto/codes.h"

namespace omk::ssl {

template <typename F>
int guarded(VLT_SSL_CTX *ctx, F &&body) noexcept {
  int code;
  try {
    return body();
  } catch (const std::bad_alloc &) {
    code = codes::kMallocFailed;
  } catch (...) {
    code = codes::kInternal;
  }
  if (ctx != nullptr) {
    // Whatever the handshake held is of no further use.
    try {
      ctx->hs = Handshake{};
    } catch (...) {
    }
    ctx->lastError = code;
  }
  return code;
}

}  // namespace omk::ssl
