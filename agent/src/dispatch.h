// One call of a page: { "method": NAME, "args": [...] } handed to the page session's method set
// with each JSON value as a script engine passes it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "OMKScriptArgument.h"
#include "json.h"
#include "method_set.h"
#include "password_throttle.h"

namespace agent {

struct CallAnswer {
  int httpStatus = 200;
  Json body;  // { "result": ... } or { "error": TEXT }
};

// A JSON value as a script engine hands it to a plug-in: integral numbers within 32 bits as int32,
// other numbers as double, arrays and objects as an object. Texts point into value.
omk::script::Argument scriptArgument(const Json &value);

// Unknown names and malformed requests are answered with an error and reach no method. The
// "URLExtension" property takes a text or a number; anything else is refused and changes nothing.
CallAnswer dispatchCall(MethodSet &methods, const Json &request);

// The certificate whose key password the call tries (verifyPassword, and the upload, which opens
// the key with the old password): its medium, issuer and serial as the host converts them, in one
// text. Nothing for any other call, or when the arguments do not convert (no method runs then).
std::optional<std::string> passwordTryOf(const Json &request);

// How a password try came out, from the method's answer: 0 opened the key, a toolkit code (what a
// wrong password gives) did not, anything else (no such certificate, the relay down) tells nothing.
PasswordThrottle::Outcome passwordOutcomeOf(const CallAnswer &answer);

}  // namespace agent
