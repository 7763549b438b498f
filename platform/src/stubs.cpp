// Placeholder bodies until the platform layer lands; every call reports failure.
#include "platform/platform.h"

namespace platform {
std::string profileFolder() { return {}; }
void reloadProfile() {}
uint32_t logicalDrives() { return 0; }
int driveType(std::string_view) { return kDriveNoRootDir; }
bool volumeInformation(std::string_view) { return false; }
// The stubs with output arguments leave them as the caller had them, so only the return value
// tells that nothing was filled in.
bool systemDirectory(std::string &) { return false; }
bool windowsDirectory(std::string &) { return false; }
std::string programFilesDirectory() { return {}; }
bool environmentVariable(std::string_view, std::string &) { return false; }
bool versionEx(OsVersion &) { return false; }
bool version(OsVersion &) { return false; }
bool ansiToWide(std::string_view, std::u16string &) { return false; }
bool wideToAnsi(std::u16string_view, std::string &) { return false; }
LocalTime localTime() { return {}; }
uint32_t processId() { return 0; }
uint32_t threadId() { return 0; }
bool hostPath(std::string_view, std::string &) { return false; }
bool fileExists(std::string_view) { return false; }
bool fileReadable(std::string_view) { return false; }
bool makeDirectory(std::string_view) { return false; }
bool removeDirectory(std::string_view) { return false; }
bool removeFile(std::string_view) { return false; }
bool moveFile(std::string_view, std::string_view, bool) { return false; }
bool statFile(std::string_view, FileInfo &) { return false; }
bool listDirectory(std::string_view, std::vector<std::string> &) { return false; }
File::~File() { close(); }
// The source is left null, so just one File closes the stream.
File::File(File &&other) noexcept : file_(other.file_) { other.file_ = nullptr; }
File &File::operator=(File &&other) noexcept {
  // Without this test a self-move would close the stream and lose it.
  if (this != &other) {
    // The stream held so far must be closed before its pointer is overwritten, or it would leak.
    close();
    file_ = other.file_;
    other.file_ = nullptr;
  }
  return *this;
}
File File::open(std::string_view, const char *) { return File(); }
bool File::close() {
  // An empty or already closed File answers false; the destructor and the move assignment ignore
  // that answer.
  if (file_ == nullptr) return false;
  // fclose writes out what is still buffered, so a failed write may show up only here.
  bool ok = std::fclose(file_) == 0;
  // Cleared even when fclose fails: the stream is gone either way, and the destructor would
  // otherwise close it a second time.
  file_ = nullptr;
  return ok;
}
// Failure is -1 here because 0 is a possible descriptor.
int tcpConnect(const std::string &, uint16_t, int) { return -1; }
int socketSend(int, const uint8_t *, size_t) { return -1; }
int socketRecv(int, uint8_t *, size_t) { return -1; }
void socketClose(int) {}
bool socketSetNonBlocking(int, bool) { return false; }
int tcpListen(const std::string &, uint16_t, uint16_t *) { return -1; }
int tcpAccept(int, int) { return -1; }
}  // namespace platform
