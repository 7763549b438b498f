// The relay's own certificate and key, read at start.
#pragma once

#include <string>

#include "VortaAcPKI.h"

namespace omk::relay {

// key = the private key of keyFile; pem = the first certificate of certificateFile (PEM or DER)
// as one PEM block with LF line ends. false with a reason when a file is unreadable or the key
// does not belong to the certificate.
bool loadRelayCredential(const std::string &certificateFile, const std::string &keyFile, VLT_PRIVATE_KEY &key,
                         std::string &pem, std::string &error);

bool readFileBytes(const std::string &path, std::string &bytes);

}  // namespace omk::relay
