// The PKCS#12 password both ends of a transfer derive from an authentication code.
#pragma once

#include <string>

#include "OMKUtil.h"

namespace omk {

// passwordText = the upper-case hexadecimal text of util.encryptString(authenticationCode): the
// derived bytes may hold zero bytes, which a text password would cut short. The result is
// encryptString's (0, OMK_ERR_UPLOAD_MAKE_HASHCODE or the toolkit's code), or the hexadecimal conversion's toolkit
// code; every failure is already recorded.
int makePKCS12PasswordText(OMKUtil &util, const std::string &authenticationCode, std::string &passwordText);

}  // namespace omk
