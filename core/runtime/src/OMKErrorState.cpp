#include "OMKErrorState.h"

#include "OMKErrorCodes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <string_view>

namespace {

struct CodeText {
  int code;
  const char *text;
};

// Every code of the table with its text (null for codes recorded without an entry), in ascending
// order.
constexpr CodeText kCodeTexts[] = {
#define OMK_ERROR_CODE(name, number, text) {OMK_ERR_##name, text},
#include "OMKErrorCodes.def"
#undef OMK_ERROR_CODE
};

// Strictly ascending: the lookup below is a binary search and no number has two names.
static_assert(std::adjacent_find(std::begin(kCodeTexts), std::end(kCodeTexts),
                                 [](const CodeText &a, const CodeText &b) { return a.code >= b.code; }) ==
              std::end(kCodeTexts));

constexpr int kCodeBase = 450000;
constexpr int kLastGroup = 11;

// Appends one line to a history, dropping its oldest line once it holds the most it keeps.
void appendLine(std::string &history, size_t &lines, std::string_view text) {
  if (lines == OMKErrorState::kHistoryLines) {
    history.erase(0, history.find('\n') + 1);
    --lines;
  }
  history += text;
  history += '\n';
  ++lines;
}

void record(OMKErrorState &state, int code, const char *decimal, const char *message) noexcept {
  std::lock_guard<std::mutex> lock(state.mutex);
  state.lastCode = code;
  // Recording is how failures are reported, so it must not fail itself: without memory for the
  // texts the code alone is kept.
  try {
    appendLine(state.codeHistory, state.codeLines, decimal);
    appendLine(state.messageHistory, state.messageLines, message);
    state.lastMessage = message;
  } catch (...) {
  }
}

}  // namespace

OMKErrorState *&threadErrorRecord() noexcept {
  thread_local OMKErrorState *record = nullptr;
  return record;
}

OMKErrorState *getErrorState() noexcept {
  // Never destroyed: objects that outlive main may still record errors. Built in static storage,
  // so making it cannot fail where a failure is being recorded.
  alignas(OMKErrorState) static unsigned char storage[sizeof(OMKErrorState)];
  static OMKErrorState *const state = new (storage) OMKErrorState;
  return state;
}

int setError(OMKErrorState *state, int code) noexcept { return setError(state, code, errorMessageOf(code)); }

int setError(OMKErrorState *state, int code, const char *text) noexcept {
  if (state == nullptr) return 0;
  const char *message = text != nullptr ? text : "";
  char decimal[16];
  std::snprintf(decimal, sizeof decimal, "%d", code);
  record(*state, code, decimal, message);
  if (OMKErrorState *own = threadErrorRecord(); own != nullptr && own != state) record(*own, code, decimal, message);
  return 0;
}

int readLastErrorCode(const OMKErrorState *state, int *code) noexcept {
  if (code == nullptr) return 0;
  std::lock_guard<std::mutex> lock(state->mutex);
  *code = state->lastCode;
  return 0;
}

int copyErrorText(const OMKErrorState *state, const std::string OMKErrorState::*field, char **out) noexcept {
  if (out == nullptr) return 0;
  // The copy is made under the record's lock, so another thread's recording never shows half done.
  std::lock_guard<std::mutex> lock(state->mutex);
  *out = strdup((state->*field).c_str());
  return 0;
}

const char *errorMessageOf(int code) noexcept {
  // The group is taken toward zero, so 449901 to 449999 fall in group 0 with the core's codes.
  const long long group = (static_cast<long long>(code) - kCodeBase) / 100;
  if (group < 0) return "KIX Error";
  if (group > kLastGroup) return "Undefined Error";
  const auto it = std::lower_bound(std::begin(kCodeTexts), std::end(kCodeTexts), code,
                                   [](const CodeText &entry, int c) { return entry.code < c; });
  if (it != std::end(kCodeTexts) && it->code == code && it->text != nullptr) return it->text;
  return "Undefined Error";
}
