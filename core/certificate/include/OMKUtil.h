// Exported utilities of the core: the private folder, the operating-system query, the switch that
// turns error logging on, and the utility cryptography (hash code, PKCS#12 password, password rules,
// random authentication code).
#pragma once

#include <string>

#include "OMKConfig.h"
#include "OMKErrorState.h"
#include "omk_export.h"

struct VLT_BIN;

class OMK_EXPORT OMKUtil {
 public:
  OMKUtil();
  OMKUtil(const OMKUtil &) = default;
  OMKUtil &operator=(const OMKUtil &) = default;
  ~OMKUtil();

  // The per-user private folder, computed on each call and never created:
  //   Windows 6 or later: %UserProfile%\AppData\LocalLow\Brennic\.brennic
  //   earlier:            <system drive>\Program Files\Brennic\Ommica
  // An empty text on failure, with OMK_ERR_ENCODE_MULTIBYTE (profile not convertible) or OMK_ERR_FS_SYSTEM_DIRECTORY (no system drive)
  // recorded.
  static std::string getPrivatePath();
  // True when the Windows major version is greater than 5.
  static bool isVista();
  // Sets the shared logLevel to 1 (ERROR); a log file not open yet is opened by the next FATAL or
  // ERROR line.
  void setErrorLogLevel();

  // Utility cryptography.
  // *out = the SHA-256 digest of the text's bytes; 0 or the toolkit's code (recorded).
  int makeHashCode(std::string text, VLT_BIN *out);
  // *out = the PKCS#12 password bytes derived from an authentication code; 0, OMK_ERR_UPLOAD_MAKE_HASHCODE or the
  // toolkit's code (recorded).
  int encryptString(std::string text, std::string *out);
  // Decodes both secure texts (second may be null), checks that they are equal (OMK_ERR_PASSWORD_NOT_EQUAL) and, when
  // asked, that the first satisfies the format flags (OMK_ERR_PASSWORD_FORMAT); else the decoder's result or 0.
  int checkPasswordWithSecureInput(const char *first, const char *second, bool checkFormat, int flags);
  // *out = 12 random decimal digits; 0, or -1 when no random bytes were had.
  int makeRandomAuthenticationCode(std::string *out);

 private:
  // True when the password satisfies the format flags (-1: no rule).
  bool checkPasswordFormat(const char *password, int flags);

  OMKErrorState *m_errorState;
  OMKConfig *m_config;
};
