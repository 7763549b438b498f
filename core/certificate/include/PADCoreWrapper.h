// The plug-ins' handle on the keypad core's own functions. No keypad core is connected, so every
// operation returns -1, leaves its out parameters alone and logs that it is not supported.
#pragma once

#include "omk_export.h"

class OMK_EXPORT PADCoreWrapper {
 public:
  PADCoreWrapper();
  ~PADCoreWrapper();
  PADCoreWrapper(const PADCoreWrapper &) = delete;
  PADCoreWrapper &operator=(const PADCoreWrapper &) = delete;

  int makeRandomKeypadID(char **keypadId);
  int makeIndex(char *first, char *second, char **index);
  int setTimeOutSeconds(int seconds);
};
