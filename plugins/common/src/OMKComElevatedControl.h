// The elevated control as COM hands it out: saveCertificate called by its dispatch identifier
// through IDispatch, which the control's type library marshals into the process that hosts it.
#pragma once

#include <windows.h>
#include <ole2.h>

#include "OMKElevation.h"

namespace omk::script {

class ComElevatedControl final : public ElevatedControl {
 public:
  // Takes over one reference of `control`; uninitialises COM on this thread when it goes if
  // `ownsCom` (the reference is released first).
  ComElevatedControl(IDispatch *control, bool ownsCom) : control_(control), ownsCom_(ownsCom) {}
  ~ComElevatedControl() override;
  ComElevatedControl(const ComElevatedControl &) = delete;
  ComElevatedControl &operator=(const ComElevatedControl &) = delete;

  // The control's result; -1 when the call fails at the COM level (the surrogate died, the
  // arguments could not be made, the answer is not a number).
  int saveCertificate(int media, const char *certificateHex, const char *keyHex, const char *kmCertificateHex,
                      const char *kmKeyHex) override;

 private:
  IDispatch *control_;
  bool ownsCom_;
};

}  // namespace omk::script
