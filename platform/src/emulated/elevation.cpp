// The consent prompt from [windows] elevation, and the surrogate process: a program of the same user
// joined to its host by a socket pair, its end as descriptor 3.
#include "platform/elevation.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "machine.h"
#include "platform/terminal.h"
#include "ini.h"

extern char **environ;

namespace platform {
namespace {

// The surrogate finds its end of the pair here.
constexpr int kSurrogateDescriptor = 3;
// How long a surrogate whose host has closed the channel may take to finish before it is killed.
constexpr auto kFinishGrace = std::chrono::seconds(5);

bool yes(std::string_view answer) {
  answer = detail::trim(answer);
  return detail::equalsNoCase(answer, "y") || detail::equalsNoCase(answer, "yes");
}

}  // namespace

// No class is registered for elevation here.
std::unique_ptr<ElevatedObject> ElevatedObject::start(std::u16string_view, std::u16string_view) { return nullptr; }

bool elevationConsent(std::string_view displayName) {
  switch (detail::profile()->elevation) {
    case detail::Elevation::kAccept:
      return true;
    case detail::Elevation::kDecline:
      return false;
    case detail::Elevation::kAsk:
      break;
  }
  const std::string prompt = "User Account Control: do you want to allow " + std::string(displayName) +
                             " to make changes to this computer? [y/N] ";
  std::string answer;
  const bool accepted = readTerminalLine(prompt, answer, 16) == LineRead::kRead && yes(answer);
  wipeText(answer);
  return accepted;
}

SurrogateChannel::~SurrogateChannel() { close(); }

void SurrogateChannel::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool SurrogateChannel::send(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    if (fd_ < 0) return false;
    const ssize_t count = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    bytes = bytes.subspan(static_cast<size_t>(count));
  }
  return true;
}

bool SurrogateChannel::receive(std::span<uint8_t> bytes, int timeoutMs) {
  while (!bytes.empty()) {
    if (fd_ < 0) return false;
    pollfd wait{fd_, POLLIN, 0};
    const int ready = ::poll(&wait, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t count = ::recv(fd_, bytes.data(), bytes.size(), 0);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    bytes = bytes.subspan(static_cast<size_t>(count));
  }
  return true;
}

std::unique_ptr<SurrogateChannel> SurrogateChannel::inherited() {
  struct stat status {};
  if (::fstat(kSurrogateDescriptor, &status) != 0 || !S_ISSOCK(status.st_mode)) return nullptr;
  // Nothing this process starts in turn inherits it.
  ::fcntl(kSurrogateDescriptor, F_SETFD, FD_CLOEXEC);
  return std::make_unique<SurrogateChannel>(kSurrogateDescriptor);
}

std::unique_ptr<SurrogateProcess> SurrogateProcess::start(const std::string &program) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return nullptr;
  // Above the surrogate's descriptor, so the duplication onto it always makes a fresh descriptor
  // without the close-on-exec flag.
  const int hostEnd = ::fcntl(pair[0], F_DUPFD_CLOEXEC, kSurrogateDescriptor + 1);
  const int surrogateEnd = ::fcntl(pair[1], F_DUPFD_CLOEXEC, kSurrogateDescriptor + 1);
  ::close(pair[0]);
  ::close(pair[1]);
  if (hostEnd < 0 || surrogateEnd < 0) {
    if (hostEnd >= 0) ::close(hostEnd);
    if (surrogateEnd >= 0) ::close(surrogateEnd);
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, surrogateEnd, kSurrogateDescriptor);
  std::vector<char *> argv{const_cast<char *>(program.c_str()), nullptr};
  pid_t pid = -1;
  // Same user, same environment (the machine profile among it): only the process is new.
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(surrogateEnd);
  if (spawned != 0) {
    ::close(hostEnd);
    return nullptr;
  }
  return std::unique_ptr<SurrogateProcess>(new SurrogateProcess(pid, hostEnd));
}

SurrogateProcess::~SurrogateProcess() {
  channel_.close();
  const auto deadline = std::chrono::steady_clock::now() + kFinishGrace;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_ || (done < 0 && errno != EINTR)) return;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace platform
