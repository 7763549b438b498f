// The elevated copy of a control: the consent prompt and the surrogate process that hosts it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace platform {

// The consent prompt CoGetObject("Elevation:Administrator!new:{class}") shows before it starts the
// elevated copy, answered by the profile's [windows] elevation: accept, decline, or ask (the default):
// a yes/no question on the controlling terminal naming displayName; declined without a terminal.
bool elevationConsent(std::string_view displayName);

// The elevated copy of a registered class, called through its dispatch interface. On Windows the
// elevation moniker starts it with administrator rights in its own process, after the system's
// prompt; COM is initialised on the starting thread for the object's lifetime and uninitialised when
// it goes. The emulated machine has none: its elevated save runs in a SurrogateProcess.
class ElevatedObject {
 public:
  // One argument of a call: a number or a UTF-8 text.
  using Argument = std::variant<int32_t, std::string_view>;

  // Null when no object could be obtained: the prompt declined, the class not registered for
  // elevation, COM unavailable, or the emulated edition.
  static std::unique_ptr<ElevatedObject> start(std::u16string_view classId, std::u16string_view interfaceId);

  virtual ~ElevatedObject() = default;

  // Calls the method `dispatchId` with `arguments`, first to last. Its result as a number; nothing
  // when the call fails (the object's process is gone, an argument cannot be made, the answer is
  // not a number). The copies of the texts the call makes are wiped before they are freed.
  virtual std::optional<int32_t> call(int32_t dispatchId, std::span<const Argument> arguments) = 0;
};

// One end of the byte stream between a host and its surrogate. Neither end ever raises SIGPIPE.
class SurrogateChannel {
 public:
  explicit SurrogateChannel(int fd) : fd_(fd) {}
  ~SurrogateChannel();
  SurrogateChannel(const SurrogateChannel &) = delete;
  SurrogateChannel &operator=(const SurrogateChannel &) = delete;

  // Writes every byte; false when the peer is gone.
  bool send(std::span<const uint8_t> bytes);
  // Fills `bytes` exactly, waiting at most timeoutMs for each part (negative: no bound); false at
  // the peer's end, on an error or on the time-out.
  bool receive(std::span<uint8_t> bytes, int timeoutMs);

  // Ends the stream: the peer's next receive sees the end.
  void close();

  // The surrogate's end that the host handed this process; null when it was not started as one.
  static std::unique_ptr<SurrogateChannel> inherited();

 private:
  int fd_;
};

// The process of the elevated copy (dllhost under COM): `program`, a host path, started as the same
// user with one end of a socket pair. It never runs as another user: the files it writes belong to
// the user. The destructor closes the host's end, which tells the surrogate to finish, waits a
// short while for it and kills it if it is still there.
class SurrogateProcess {
 public:
  // Null when the program cannot be started.
  static std::unique_ptr<SurrogateProcess> start(const std::string &program);
  ~SurrogateProcess();
  SurrogateProcess(const SurrogateProcess &) = delete;
  SurrogateProcess &operator=(const SurrogateProcess &) = delete;

  SurrogateChannel &channel() { return channel_; }
  int pid() const { return pid_; }

 private:
  SurrogateProcess(int pid, int fd) : channel_(fd), pid_(pid) {}
  SurrogateChannel channel_;
  int pid_;
};

}  // namespace platform
