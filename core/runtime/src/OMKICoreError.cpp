#include "OMKICoreError.h"

#include <cstring>
#include <string>

namespace {

int copyText(const std::string &text, char **out) {
  if (out != nullptr) *out = strdup(text.c_str());
  return 0;
}

}  // namespace

OMKICoreError::OMKICoreError() : m_errorState(getErrorState()) {}

OMKICoreError::~OMKICoreError() = default;

int OMKICoreError::resetError() {
  m_errorState->lastCode = 0;
  m_errorState->lastMessage.clear();
  m_errorState->messageHistory.clear();
  return 0;
}

int OMKICoreError::getLastErrorCode(int *code) {
  if (code != nullptr) *code = m_errorState->lastCode;
  return 0;
}

int OMKICoreError::getLastErrorMessage(char **message) {
  return copyText(m_errorState->lastMessage, message);
}

int OMKICoreError::getDetailErrorCode(char **codes) {
  return copyText(m_errorState->codeHistory, codes);
}

int OMKICoreError::getDetailErrorMessage(char **messages) {
  return copyText(m_errorState->messageHistory, messages);
}
