// Saving a certificate where only an administrator may write: whether a save needs it, and the
// elevated copy of the control that does it.
#pragma once

#include <functional>
#include <memory>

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

// The elevator hosts get by default: no elevated control can be started on this machine yet.
Elevator noElevation();

}  // namespace omk::script
