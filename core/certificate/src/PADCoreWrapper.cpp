/*
 * Refuses every keypad operation: each of the three calls logs an error and returns kNotSupported
 * without looking at its arguments. Output pointers are not written, so a caller must not read
 * them after the call unless it set them itself.
 */
#include "PADCoreWrapper.h"

#include "OMKLogger.h"

namespace {

constexpr int kNotSupported = -1;

// Logs through the caller's trace, which names the refused operation.
int notSupported(const MethodTrace &trace) {
  trace.log(OMK_LOG_ERROR, "[%d][%s]", kNotSupported, "not support VortaKeyPad API");
  return kNotSupported;
}

}  // namespace

PADCoreWrapper::PADCoreWrapper() { MethodTrace trace(__FILE__, "PADCoreWrapper::PADCoreWrapper", __LINE__); }

PADCoreWrapper::~PADCoreWrapper() { MethodTrace trace(__FILE__, "PADCoreWrapper::~PADCoreWrapper", __LINE__); }

int PADCoreWrapper::makeRandomKeypadID(char ** /*keypadId*/) {
  MethodTrace trace(__FILE__, "PADCoreWrapper::makeRandomKeypadID", __LINE__);
  return notSupported(trace);
}

int PADCoreWrapper::makeIndex(char * /*first*/, char * /*second*/, char ** /*index*/) {
  MethodTrace trace(__FILE__, "PADCoreWrapper::makeIndex", __LINE__);
  return notSupported(trace);
}

int PADCoreWrapper::setTimeOutSeconds(int /*seconds*/) {
  MethodTrace trace(__FILE__, "PADCoreWrapper::setTimeOutSeconds", __LINE__);
  return notSupported(trace);
}
