/*
 * Drives the installer's progress window directly: the constructor creates and shows it, each
 * `status` call changes the text and the bar and repaints at once, and `close`, also run by the
 * destructor, destroys it.
 */
#include "ProgressDialog.h"

#include <commctrl.h>

#include "Messages.h"
#include "Product.h"
#include "resource.h"

namespace omk::setup {

namespace {

INT_PTR CALLBACK dialogProc(HWND window, UINT message, WPARAM, LPARAM) {
  if (message != WM_INITDIALOG) return FALSE;
  SetWindowTextW(window, L"Install Ommica");
  SetDlgItemTextW(window, IDC_STATUS_TEXT, L"");
  HWND bar = GetDlgItem(window, IDC_PROGRESS_BAR);
  SendMessageW(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
  // Steps of 11 in a range of 100 leave room for nine: the ninth stops at 99, and a tenth would
  // wrap round to the start.
  SendMessageW(bar, PBM_SETSTEP, 11, 0);
  SendMessageW(bar, PBM_SETPOS, 0, 0);
  return TRUE;
}

}  // namespace

ProgressDialog::ProgressDialog() {
  window_ = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PROGRESS), nullptr, dialogProc, 0);
  if (window_ != nullptr) ShowWindow(window_, SW_SHOW);
}

ProgressDialog::~ProgressDialog() { close(); }

void ProgressDialog::status(UINT id) {
  // A dialog that could not be created is skipped, so the work it reports on still goes ahead.
  if (window_ == nullptr) return;
  SetDlgItemTextW(window_, IDC_STATUS_TEXT, loadText(id, kProductNameW).c_str());
  SendDlgItemMessageW(window_, IDC_PROGRESS_BAR, PBM_STEPIT, 0, 0);
  // Paints what changed now: no message loop runs for the dialog.
  RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void ProgressDialog::close() {
  if (window_ == nullptr) return;
  DestroyWindow(window_);
  window_ = nullptr;
}

}  // namespace omk::setup
