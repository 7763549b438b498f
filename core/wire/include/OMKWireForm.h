// The sealed text on the wire: "key;payload;check", three Base64 parts, carried in a POST body as
// the single form field "data=" + sealed text. The Base64 text is not percent-encoded: "+", "/"
// and "=" travel as they are, so a form decoder that turns "+" into a blank must not touch it.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace omk::wire {

// The form field name and separator of the request body.
inline constexpr std::string_view kFormField = "data=";
inline constexpr char kSeparator = ';';

// The three parts of a sealed text: split at every ";", a ";" after the third part adding no
// fourth. False (OMK_WIRE_MALFORMED to the callers) for any other number of parts.
bool splitSealed(std::string_view sealed, std::array<std::string_view, 3> &parts);
// key + ";" + payload + ";" + check, with no line break at the end.
std::string joinSealed(std::string_view key, std::string_view payload, std::string_view check);

// The body of a sealed request: "data=" + sealed.
std::string formBody(std::string_view sealed);
// The sealed text of a request body: everything after a leading "data=", taken as it stands.
// False when the body does not start with "data=".
bool sealedFromFormBody(std::string_view body, std::string_view &sealed);

}  // namespace omk::wire
