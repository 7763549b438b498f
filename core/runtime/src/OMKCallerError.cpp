/*
 * enter points the thread's record at the one owned here and saves the old pointer, which leave
 * puts back; the getters read the owned record under its lock.
 */
#include "OMKCallerError.h"

OMKCallerError::OMKCallerError() : m_state(std::make_unique<OMKErrorState>()) {}

OMKCallerError::~OMKCallerError() {
  // Without this the current thread could keep a pointer to the record m_state frees next.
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

int OMKCallerError::getLastErrorCode(int *code) { return readLastErrorCode(m_state.get(), code); }

int OMKCallerError::getLastErrorMessage(char **message) {
  return copyErrorText(m_state.get(), &OMKErrorState::lastMessage, message);
}

int OMKCallerError::getDetailErrorCode(char **codes) {
  return copyErrorText(m_state.get(), &OMKErrorState::codeHistory, codes);
}
