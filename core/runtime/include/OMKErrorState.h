// The process-wide error record. Every operation of the core returns a non-zero code on failure
// and records that code, with its text, here; the plug-ins read it through OMKICoreError.
#pragma once

#include <cstdint>
#include <string>

struct OMKErrorState {
  int32_t lastCode = 0;         // most recent code; 0 since start or since the last reset
  std::string codeHistory;      // every code since start, in decimal, one per line; never cleared
  std::string lastMessage;      // text of the most recent code; empty at start and after a reset
  std::string messageHistory;   // every text since start or the last reset, one per line
};

// The one record of the process, created empty at the first call and never destroyed.
OMKErrorState *getErrorState();

// Record `code` with the text errorMessageOf(code). Always returns 0.
int setError(OMKErrorState *state, int code);
// Record `code` with the given text (copied; null counts as an empty text). Always returns 0.
int setError(OMKErrorState *state, int code, const char *text);

// The fixed text of a code: the table text for the core's codes, "KIX Error" for any code at or
// below 449900 (the toolkits' codes pass through unchanged), "Undefined Error" otherwise.
// Never null.
const char *errorMessageOf(int code);
