// The elevated control as the system hands it out: saveCertificate called by its dispatch
// identifier on the platform's elevated object.
#pragma once

#include <memory>
#include <utility>

#include "OMKElevation.h"
#include "platform/elevation.h"

namespace omk::script {

class ObjectElevatedControl final : public ElevatedControl {
 public:
  // `object` is not null.
  explicit ObjectElevatedControl(std::unique_ptr<platform::ElevatedObject> object) : object_(std::move(object)) {}

  // The control's result; -1 when the call fails below the control (its process died, the
  // arguments could not be made, the answer is not a number).
  int saveCertificate(int media, const char *certificateHex, const char *keyHex, const char *kmCertificateHex,
                      const char *kmKeyHex) override;

 private:
  std::unique_ptr<platform::ElevatedObject> object_;
};

}  // namespace omk::script
