// The core's log: one line per event, appended to <private folder>\log\OmmicaLog-YYYY-MM:
//   [process][thread][YYYY-MM-DD HH:MM:SS][LEVEL][file][line or EOF][Class::method] text
// and the helpers that record an error and log it in one statement.
#pragma once

#include <cstdint>

enum OMKLogLevel : int32_t {
  OMK_LOG_FATAL = 0,
  OMK_LOG_ERROR = 1,
  OMK_LOG_INFO = 2,
  OMK_LOG_TRACE = 3,  // "Start" and "End" of every method
  OMK_LOG_DEBUG = 4,
  OMK_LOG_TEST = 5,
};

// The name written into a line ("FATAL" ... "TEST"); "" for a value outside the table.
const char *logLevelName(int32_t level);

// Writes one line when the configured logLevel is at least `level`; otherwise nothing is
// formatted. `file` is a source path (only the part after its last "\" or "/" is written), `line`
// 0 writes "[EOF]". The format is the core's own: %d int, %f double, %s text, %p pointer, %x
// unsigned int (both as an address in hexadecimal); "%" before any other character writes that
// character ("%%" writes one "%"). Logging never fails towards its caller.
void logMessage(const char *file, const char *method, int line, OMKLogLevel level,
                const char *format, ...) noexcept __attribute__((format(printf, 5, 6)));

// A format text together with the source line it was written on, so the helpers below log the
// caller's line without it being spelled out.
// (__builtin_LINE as a default argument gives the caller's line, with gcc and with clang's
// fuzzing builds alike.)
struct OMKLogFormat {
  OMKLogFormat(const char *text, int line = __builtin_LINE()) : text(text), line(line) {}
  const char *text;
  int line;
};

// Records `code` in the shared error record, writes the ERROR line "[code][words]" and returns
// `code`, for code outside a traced method (OMKUtil members, free functions):
//   return failWith(OMK_ERR_UPLOAD_MAKE_HASHCODE, "Fail to make hashcode", "OMKUtil::makeHashCode");
int failWith(int code, const char *words, const char *method,
             const char *file = __builtin_FILE(), int line = __builtin_LINE());

// Scope object of every core method: writes "Start" (TRACE, with the given line) on entry and
// "End" (TRACE, "[EOF]") on every way out. `file` and `method` must outlive the object (pass
// __FILE__ and a literal):
//   MethodTrace trace(__FILE__, "OMKFileSystem::scan", __LINE__);
class MethodTrace {
 public:
  MethodTrace(const char *file, const char *method, int line);
  ~MethodTrace();
  MethodTrace(const MethodTrace &) = delete;
  MethodTrace &operator=(const MethodTrace &) = delete;

  // The one-statement error path of a method: records `code` (text from the code table), writes
  // the ERROR line "[code][words]" from this method at the caller's line, returns `code`:
  //   if (handle == 0) return trace.fail(OMK_ERR_FS_OPEN_DIRECTORY, "Fail to open directory");
  int fail(int code, const char *words, int line = __builtin_LINE()) const;

  // The same with a line of another level or form, for example the INFO line "[%s][%s]":
  //   return trace.fail(OMK_ERR_FS_STAT_FILE, OMK_LOG_INFO, "[%s][%s]", "Fail to stat file", path.c_str());
  template <typename... Args>
  int fail(int code, OMKLogLevel level, OMKLogFormat format, Args... args) const {
    record(code);
    logMessage(m_file, m_method, format.line, level, format.text, args...);
    return code;
  }

  // A line from this method at the caller's line, without recording anything.
  template <typename... Args>
  void log(OMKLogLevel level, OMKLogFormat format, Args... args) const {
    logMessage(m_file, m_method, format.line, level, format.text, args...);
  }

  const char *file() const { return m_file; }
  const char *method() const { return m_method; }

 private:
  static void record(int code);

  const char *m_file;
  const char *m_method;
};
