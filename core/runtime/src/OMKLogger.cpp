/*
 * Turns a log call into one line of text for the process's OMKLogger, and ties the recording of an
 * error to its logging. failWith and MethodTrace::fail record the code, log it at error level and
 * return it, so a caller can do all three in its return statement. A MethodTrace logs "Start" when
 * built and "End" when its scope ends, whichever return is taken.
 */
#include "OMKLogger.h"

#include <cstdarg>
#include <iterator>
#include <string>

#include "OMKConfig.h"
#include "OMKErrorState.h"
#include "OMKLogFile.h"
#include "OMKLogFormat.h"

namespace {

// The source file's own name: the part after its last separator.
const char *fileNameOf(const char *path) {
  if (path == nullptr) return "";
  const char *name = path;
  // Both separators count, so "src/a.cpp" gives "a.cpp"; a path that ends in a separator gives an
  // empty name.
  for (const char *p = path; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/') name = p + 1;
  }
  return name;
}

}  // namespace

const char *logLevelName(int32_t level) {
  static const char *const kNames[] = {"FATAL", "ERROR", "INFO", "TRACE", "DEBUG", "TEST"};
  // Checked before indexing: a level outside 0 to 5 gets an empty name, which linePrefix shows as
  // "[]".
  if (level < 0 || level >= static_cast<int32_t>(std::size(kNames))) return "";
  return kNames[level];
}

void logMessage(const char *file, const char *method, int line, OMKLogLevel level,
                const char *format, ...) noexcept {
  va_list args;
  va_start(args, format);
  // A line that cannot be made (memory ran out) is dropped: logging never fails its caller, and
  // the destructors that log must not throw.
  try {
    // Fetched before the level is tested, so the first log call creates the writer even when its
    // own line is filtered out.
    OMKLogger &logger = OMKLogger::instance();
    if (loadLogLevel(*getConfig()) >= level) {
      std::string text = "[";
      text += fileNameOf(file);
      text += line != 0 ? "][" + std::to_string(line) + "]" : "][EOF]";
      text += "[";
      text += method != nullptr ? method : "";
      text += "] ";
      appendLogText(text, format, args);
      logger.writeLine(level, text);
    }
  } catch (...) {
  }
  va_end(args);
}

int failWith(int code, const char *words, const char *method, const char *file, int line) {
  setError(getErrorState(), code);
  logMessage(file, method, line, OMK_LOG_ERROR, "[%d][%s]", code, words);
  return code;
}

MethodTrace::MethodTrace(const char *file, const char *method, int line)
    : m_file(file), m_method(method) {
  logMessage(m_file, m_method, line, OMK_LOG_TRACE, "Start");
}

MethodTrace::~MethodTrace() { logMessage(m_file, m_method, 0, OMK_LOG_TRACE, "End"); }

int MethodTrace::fail(int code, const char *words, int line) const {
  record(code);
  logMessage(m_file, m_method, line, OMK_LOG_ERROR, "[%d][%s]", code, words);
  return code;
}

void MethodTrace::record(int code) { setError(getErrorState(), code); }
