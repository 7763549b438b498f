// The edge of every exported method and function of the core: nothing thrown below it leaves the
// library. The body runs inside; an exception that escapes it is recorded and logged from the
// method, innermost first like any other failure (OMK_ERR_ALLOCATE when memory ran out,
// OMK_ERR_INTERNAL for anything else, then the method's own failure code when it has one), and the
// method answers its failure:
//   int OMKICertificateService::getMediaList(int type, char **out) {
//     MethodTrace trace(__FILE__, "OMKICertificateService::getMediaList", __LINE__);
//     return omkEdge(trace, OMK_ERR_SERVICE_MEDIA_LIST, [&]() -> int { ... });
//   }
// A constructor or a method without a result uses omkEdgeVoid, one with another result omkEdgeOr.
#pragma once

#include <new>
#include <utility>

#include "OMKErrorCodes.h"
#include "OMKLogger.h"

namespace omk::edge {

// Records and logs what escaped `method` and answers the code the method returns: `failure`, or
// the inner code when `failure` is 0.
int escaped(const char *method, int failure, bool outOfMemory, const char *file, int line) noexcept;

// Runs the body; 0 when it returned, else the code escaped() answered.
template <typename F>
int run(const char *method, int failure, F &&body, const char *file, int line) noexcept {
  try {
    std::forward<F>(body)();
    return 0;
  } catch (const std::bad_alloc &) {
    return escaped(method, failure, true, file, line);
  } catch (...) {
    return escaped(method, failure, false, file, line);
  }
}

}  // namespace omk::edge

// The body's status; when it threw, `failure`, or with `failure` 0 OMK_ERR_ALLOCATE or
// OMK_ERR_INTERNAL.
template <typename F>
int omkEdge(const char *method, int failure, F &&body, const char *file = __builtin_FILE(),
            int line = __builtin_LINE()) noexcept {
  int result = 0;
  const int escape = omk::edge::run(method, failure, [&] { result = std::forward<F>(body)(); }, file, line);
  return escape != 0 ? escape : result;
}

// The same from a traced method, logged as that method.
template <typename F>
int omkEdge(const MethodTrace &trace, int failure, F &&body, int line = __builtin_LINE()) noexcept {
  return omkEdge(trace.method(), failure, std::forward<F>(body), trace.file(), line);
}

// The body's result, or `failed` when it threw.
template <typename R, typename F>
R omkEdgeOr(const char *method, int failure, R failed, F &&body, const char *file = __builtin_FILE(),
            int line = __builtin_LINE()) noexcept {
  R result = failed;
  omk::edge::run(method, failure, [&] { result = std::forward<F>(body)(); }, file, line);
  return result;
}

template <typename F>
void omkEdgeVoid(const char *method, F &&body, const char *file = __builtin_FILE(),
                 int line = __builtin_LINE()) noexcept {
  omk::edge::run(method, 0, std::forward<F>(body), file, line);
}
