// Every information field of one certificate of a set as (name, value) pairs, in the order of the
// getters, for hosts that show a certificate (the ommica command line) and for comparisons.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "OMKICertificate.h"

namespace omk {

// Values as the getters hand them out; a field without a value gives an empty text. The names
// are the getters' without "get" ("version", "serialAsString", "issuerRDN", ...).
std::vector<std::pair<std::string, std::string>> certificateFields(OMKICertificate &certificate,
                                                                   OMKCertificateUsage usage);

}  // namespace omk
