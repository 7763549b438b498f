/*
 * Each handle holds just a pointer to the process-wide record, and its getters use the shared
 * readers, which lock that record while copying.
 */
#include "OMKICoreError.h"

#include <string>

OMKICoreError::OMKICoreError() : m_errorState(getErrorState()) {}

OMKICoreError::~OMKICoreError() = default;

int OMKICoreError::resetError() {
  std::lock_guard<std::mutex> lock(m_errorState->mutex);
  m_errorState->lastCode = 0;
  m_errorState->lastMessage.clear();
  m_errorState->messageHistory.clear();
  // Must be zeroed with the text: appendLine drops the oldest line by this count, so a stale one
  // would drop lines too early.
  m_errorState->messageLines = 0;
  return 0;
}

int OMKICoreError::getLastErrorCode(int *code) { return readLastErrorCode(m_errorState, code); }

int OMKICoreError::getLastErrorMessage(char **message) {
  return copyErrorText(m_errorState, &OMKErrorState::lastMessage, message);
}

int OMKICoreError::getDetailErrorCode(char **codes) {
  return copyErrorText(m_errorState, &OMKErrorState::codeHistory, codes);
}

int OMKICoreError::getDetailErrorMessage(char **messages) {
  return copyErrorText(m_errorState, &OMKErrorState::messageHistory, messages);
}
