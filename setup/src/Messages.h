// The installer's texts: loaded from the string table with the product's or a folder's name in
// place of the placeholder, shown on the progress dialog or in system-modal message boxes.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace omk::setup {

// String table entry `id` with every placeholder replaced by `name`.
std::wstring loadText(UINT id, std::wstring_view name);
// An ANSI-code-page text (a path) as UTF-16.
std::wstring widen(std::string_view text);
// A message box with the installer's caption, system-modal; `buttons` is MB_OK, MB_YESNO or
// MB_OKCANCEL. Answers the button pressed.
int showMessage(const std::wstring &text, UINT buttons = MB_OK);
// The same for string table entry `id` with the product's name in it.
int showMessage(UINT id, UINT buttons = MB_OK);

}  // namespace omk::setup
