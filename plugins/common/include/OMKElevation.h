// Saving a certificate where only an administrator may write: whether a save needs it, and the
// elevated copy of the control that does it.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace omk::script {

// True on the NT 6 family and later (user account control) unless checkToken is set and the process
// already runs at high integrity (or its integrity cannot be read: then true). False before NT 6 or
// when the version cannot be read.
bool needsElevation(bool checkToken);

// The elevated control's saveCertificate: the certificate as its four hexadecimal texts.
class ElevatedControl {
 public:
  virtual ~ElevatedControl() = default;
  // The control's result; -1 when the call itself fails.
  virtual int saveCertificate(int media, const char *certificateHex, const char *keyHex,
                              const char *kmCertificateHex, const char *kmKeyHex) = 0;
};

// Starts an elevated control (the user may be asked); null when none could be obtained.
using Elevator = std::function<std::unique_ptr<ElevatedControl>()>;

// No elevated control can be started: every elevated save fails.
Elevator noElevation();

// The elevated control in a surrogate process: after the consent prompt (the profile's [windows]
// elevation), `program` runs as the same user and takes each saveCertificate call over a socket pair.
// A declined prompt or a program that cannot start gives no control; a surrogate that dies or does
// not answer makes the call -1.
Elevator surrogateElevation(std::string program);

// The elevator of this machine, which every host is given: the surrogate program named by
// OMMICA_SURROGATE, else omk-surrogate beside the module that holds this code, else in the installed
// layout's lib/ommica folder next to it.
Elevator systemElevation();

}  // namespace omk::script
