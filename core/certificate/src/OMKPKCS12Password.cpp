/*
 * Turns an authentication code into the text used as a PKCS#12 password: OMKUtil::encryptString
 * derives raw bytes, which are then written as hex.
 */
#include "OMKPKCS12Password.h"


#include "omk/vlt_bin.h"

namespace omk {

int makePKCS12PasswordText(OMKUtil &util, const std::string &authenticationCode, std::string &passwordText) {
  std::string derived;
  int status = util.encryptString(authenticationCode, &derived);
  if (status == 0) {
    SecretText hex;
    status = VLT_BinToHex(reinterpret_cast<const unsigned char *>(derived.data()), static_cast<uint32_t>(derived.size()),
                          hex.out());
    if (status == 0) {
      // Wiped first because assign may move to a larger buffer and free the old one with its
      // content. On failure the caller's text keeps its value.
      VLT_Memory_Wipe(passwordText.data(), passwordText.size());
      passwordText.assign(hex.view());
    } else {
      setError(getErrorState(), status);
    }
  }
  // Reached on success and failure alike, so the derived bytes are cleared either way.
  VLT_Memory_Wipe(derived.data(), derived.size());
  return status;
}

}  // namespace omk
