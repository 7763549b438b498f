/*
 * Builds the installation path: vendor folder, then product folder, below Program Files.
 */
#include "Product.h"

namespace omk::setup {

std::string installFolder(const std::string &programFiles) {
  return programFiles + "\\" + kVendorFolder + "\\" + kProductName;
}

}  // namespace omk::setup
