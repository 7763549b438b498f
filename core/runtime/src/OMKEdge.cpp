/*
 * Turns an escaped exception into recorded and logged codes, the inner cause first and the
 * method's own code after it, so the last code recorded is the one returned.
 */
#include "OMKEdge.h"

#include "OMKErrorState.h"
#include "OMKLogger.h"

namespace omk::edge {

int escaped(const char *method, int failure, bool outOfMemory, const char *file, int line) noexcept {
  const int inner = outOfMemory ? OMK_ERR_ALLOCATE : OMK_ERR_INTERNAL;
  setError(getErrorState(), inner);
  logMessage(file, method, line, OMK_LOG_ERROR, "[%d][%s]", inner,
             outOfMemory ? "Fail to allocate memory" : "Unexpected failure");
  // Equal codes are recorded once.
  if (failure == 0 || failure == inner) return inner;
  setError(getErrorState(), failure);
  logMessage(file, method, line, OMK_LOG_ERROR, "[%d][%s]", failure, errorMessageOf(failure));
  return failure;
}

}  // namespace omk::edge
