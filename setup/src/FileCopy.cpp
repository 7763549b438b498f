#include "FileCopy.h"

#include <windows.h>

#include "Messages.h"
#include "Product.h"
#include "resource.h"

namespace omk::setup {

bool copyWithRetry(const std::string &source, const std::string &target) {
  while (!CopyFileA(source.c_str(), target.c_str(), FALSE)) {
    // A browser holding the library open is the usual cause: the text asks to close it first.
    const std::wstring question = loadText(IDS_COPY_FAILED, kProductNameW) + L"\n\n[" + widen(target) + L"]";
    if (showMessage(question, MB_OKCANCEL) != IDOK) return false;
  }
  return true;
}

}  // namespace omk::setup
