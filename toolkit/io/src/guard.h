// Keeps C++ exceptions inside the toolkit, whose callers are C: an exported call whose body throws
// answers VLT_ERR_IO_NO_MEMORY when memory ran out and VLT_ERR_IO_INTERNAL otherwise; a call that
// answers a handle, a count or a pointer answers its failure value; a call without an answer
// returns.
#pragma once

#include <new>
#include <utility>

#include "VortaAcError.h"

namespace vlt::io {

template <typename F>
int guarded(F &&body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (const std::bad_alloc &) {
    return VLT_ERR_IO_NO_MEMORY;
  } catch (...) {
    return VLT_ERR_IO_INTERNAL;
  }
}

template <typename R, typename F>
R guardedOr(R failure, F &&body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (...) {
    return failure;
  }
}

template <typename F>
void guardedVoid(F &&body) noexcept {
  try {
    std::forward<F>(body)();
  } catch (...) {
  }
}

}  // namespace vlt::io
