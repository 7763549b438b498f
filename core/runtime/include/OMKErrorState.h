// The process-wide error record. Every operation of the core returns a non-zero code on failure
// and records that code, with its text, here; the plug-ins read it through OMKICoreError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

// The hosts call the core from several threads: every change and every read of the record by the
// core and OMKICoreError holds `mutex`. Reading the fields directly is for single-threaded callers
// (tests, command-line tools) only.
struct OMKErrorState {
  // The histories keep this many of the most recent lines, so a process that lives for days does
  // not grow without end.
  static constexpr size_t kHistoryLines = 1000;

  int32_t lastCode = 0;         // most recent code; 0 since start or since the last reset
  std::string codeHistory;      // the most recent codes since start, in decimal, one per line
  std::string lastMessage;      // text of the most recent code; empty at start and after a reset
  std::string messageHistory;   // the most recent texts since start or the last reset, one per line
  size_t codeLines = 0;         // lines in codeHistory
  size_t messageLines = 0;      // lines in messageHistory
  mutable std::mutex mutex;
};

// The one record of the process, created empty at the first call and never destroyed.
OMKErrorState *getErrorState() noexcept;

// The calling thread's own record, or null: while one is set, setError writes each code into it
// as well as into the record it was given. Set through OMKCallerError.
OMKErrorState *&threadErrorRecord() noexcept;

// Record `code` with the text errorMessageOf(code). Always returns 0. Safe from any thread; when
// memory runs out the code is still kept as lastCode.
int setError(OMKErrorState *state, int code) noexcept;
// Record `code` with the given text (copied; null counts as an empty text). Always returns 0.
int setError(OMKErrorState *state, int code, const char *text) noexcept;

// Readers of a record, under its lock: the last code into *code, or a strdup copy of one of its texts
// (lastMessage, codeHistory, messageHistory) into *out. A null out pointer is left alone. Return 0.
int readLastErrorCode(const OMKErrorState *state, int *code) noexcept;
int copyErrorText(const OMKErrorState *state, const std::string OMKErrorState::*field, char **out) noexcept;

// The fixed text of a code: the table text for the core's codes, "KIX Error" for any code at or
// below 449900 (the toolkits' codes pass through unchanged), "Undefined Error" otherwise.
// Never null.
const char *errorMessageOf(int code) noexcept;
