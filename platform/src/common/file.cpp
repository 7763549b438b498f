// The owned C stream of platform::File; opening it is each edition's own.
#include "platform/files.h"

namespace platform {

File::~File() { close(); }

File::File(File &&other) noexcept : file_(other.file_) { other.file_ = nullptr; }

File &File::operator=(File &&other) noexcept {
  if (this != &other) {
    close();
    file_ = other.file_;
    other.file_ = nullptr;
  }
  return *this;
}

bool File::close() {
  if (file_ == nullptr) return false;
  const bool ok = std::fclose(file_) == 0;
  file_ = nullptr;
  return ok;
}

}  // namespace platform
