// Exported reader of the shared error record. Any number of handles may exist; all of them see the
// same record. Every method returns 0 and may be called from any thread.
#pragma once

#include "OMKErrorState.h"
#include "omk_export.h"

class OMK_EXPORT OMKICoreError {
 public:
  OMKICoreError();
  OMKICoreError(const OMKICoreError &) = default;
  OMKICoreError &operator=(const OMKICoreError &) = default;
  ~OMKICoreError();

  // lastCode 0, lastMessage and messageHistory emptied; codeHistory keeps its codes.
  int resetError();
  int getLastErrorCode(int *code);
  // Each text getter writes a new NUL-terminated copy made with strdup (the caller frees it with
  // free); an empty field gives an empty string, never null. A null out pointer is left alone.
  int getLastErrorMessage(char **message);
  int getDetailErrorCode(char **codes);
  int getDetailErrorMessage(char **messages);

 private:
  OMKErrorState *m_errorState;
};
