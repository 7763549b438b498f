// Why an exchange with the relay failed, in words a user can act on: the name does not resolve,
// the connection was refused, nothing came back in time, the TLS handshake or record failed, the
// server answered with an HTTP error status. Recorded in the error record under the failing
// layer's code before the session records its own step code, so the step code stays the last one.
#pragma once

#include <string>

namespace omk::transfer {

// The words of the calling thread's last socket failure ("connection refused"); empty when the
// last socket call succeeded.
std::string socketFailureWords();

// Records a failure of the socket layer (VLT_ERR_IO_TIMEOUT for a time-out, VLT_ERR_IO_SOCKET
// otherwise) with its words, or `fallback` when the socket layer reports none.
void recordSocketFailure(const std::string &fallback);
// Records the SSL library's code with "TLS: <reason>", unless the socket under it failed (then the
// socket's words).
void recordTlsFailure(int code);
// Records an answer of the server that is not a success: "HTTP <status> <reason>".
void recordHttpStatus(int status, const std::string &reason);

}  // namespace omk::transfer
