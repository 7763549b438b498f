// The modeless progress dialog. The installer never runs a message loop for it: each status text is
// set directly and the bar advances one step; the window paints while a message box is up.
#pragma once

#include <windows.h>

#include <string>

namespace omk::setup {

class ProgressDialog {
 public:
  // Creates and shows the dialog (resource 101).
  ProgressDialog();
  ~ProgressDialog();
  ProgressDialog(const ProgressDialog &) = delete;
  ProgressDialog &operator=(const ProgressDialog &) = delete;

  // Shows string table entry `id` with the product's name in it and advances the bar one step.
  void status(UINT id);
  // Destroys the window; further calls do nothing.
  void close();

 private:
  HWND window_ = nullptr;
};

}  // namespace omk::setup
