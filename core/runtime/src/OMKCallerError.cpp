#include "OMKCallerError.h"

#include <cstring>
#include <string>

OMKCallerError::OMKCallerError() : m_state(std::make_unique<OMKErrorState>()) {}

OMKCallerError::~OMKCallerError() {
  if (threadErrorRecord() == m_state.get()) threadErrorRecord() = m_previous;
}

int OMKCallerError::enter() {
  m_previous = threadErrorRecord();
  threadErrorRecord() = m_state.get();
  return 0;
}

int OMKCallerError::leave() {
  if (threadErrorRecord() == m_state.get()) threadErrorRecord() = m_previous;
  m_previous = nullptr;
  return 0;
}

int OMKCallerError::getLastErrorCode(int *code) {
  if (code == nullptr) return 0;
  std::lock_guard<std::mutex> lock(m_state->mutex);
  *code = m_state->lastCode;
  return 0;
}

int OMKCallerError::getLastErrorMessage(char **message) {
  if (message == nullptr) return 0;
  std::lock_guard<std::mutex> lock(m_state->mutex);
  *message = strdup(m_state->lastMessage.c_str());
  return 0;
}

int OMKCallerError::getDetailErrorCode(char **codes) {
  if (codes == nullptr) return 0;
  std::lock_guard<std::mutex> lock(m_state->mutex);
  *codes = strdup(m_state->codeHistory.c_str());
  return 0;
}
