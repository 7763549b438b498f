// A record of one caller's own errors. A host that runs the operations of several callers (the
// pages of the browser bridge) on shared threads gives each caller one of these: the codes recorded
// while the caller's operation runs land here as well as in the process-wide record, so the caller
// reads back its own codes and never another's. Every method returns 0.
#pragma once

#include <memory>

#include "OMKErrorState.h"
#include "omk_export.h"

class OMK_EXPORT OMKCallerError {
 public:
  OMKCallerError();
  ~OMKCallerError();
  OMKCallerError(const OMKCallerError &) = delete;
  OMKCallerError &operator=(const OMKCallerError &) = delete;

  // From enter until the matching leave, on the calling thread only, every recorded code also
  // lands here. Pairs nest: leave restores what was set before.
  int enter();
  int leave();

  // As OMKICoreError's: the last code (0 when none), its text, and every code in decimal, one per
  // line, each text a strdup copy (never null; a null out pointer is left alone).
  int getLastErrorCode(int *code);
  int getLastErrorMessage(char **message);
  int getDetailErrorCode(char **codes);

 private:
  std::unique_ptr<OMKErrorState> m_state;
  OMKErrorState *m_previous = nullptr;
};
