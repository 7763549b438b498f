#include "OMKICoreError.h"

#include <cstring>
#include <string>

namespace {

// The copy is made under the record's lock, so another thread's recording never shows half done.
int copyText(const OMKErrorState *state, const std::string OMKErrorState::*field, char **out) {
  if (out == nullptr) return 0;
  std::lock_guard<std::mutex> lock(state->mutex);
  *out = strdup((state->*field).c_str());
  return 0;
}

}  // namespace

OMKICoreError::OMKICoreError() : m_errorState(getErrorState()) {}

OMKICoreError::~OMKICoreError() = default;

int OMKICoreError::resetError() {
  std::lock_guard<std::mutex> lock(m_errorState->mutex);
  m_errorState->lastCode = 0;
  m_errorState->lastMessage.clear();
  m_errorState->messageHistory.clear();
  m_errorState->messageLines = 0;
  return 0;
}

int OMKICoreError::getLastErrorCode(int *code) {
  if (code == nullptr) return 0;
  std::lock_guard<std::mutex> lock(m_errorState->mutex);
  *code = m_errorState->lastCode;
  return 0;
}

int OMKICoreError::getLastErrorMessage(char **message) {
  return copyText(m_errorState, &OMKErrorState::lastMessage, message);
}

int OMKICoreError::getDetailErrorCode(char **codes) {
  return copyText(m_errorState, &OMKErrorState::codeHistory, codes);
}

int OMKICoreError::getDetailErrorMessage(char **messages) {
  return copyText(m_errorState, &OMKErrorState::messageHistory, messages);
}
