// Password tries against one certificate's key, slowed down after a run of wrong ones: whoever can
// make a page call the agent must not be able to guess a key password at machine speed. Shared by
// every session and origin of the agent.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace agent {

class PasswordThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  // Wrong answers allowed before tries are spaced out; the first spacing; the longest one.
  static constexpr int kFreeTries = 5;
  static constexpr std::chrono::seconds kFirstWait{1};
  static constexpr std::chrono::seconds kLongestWait{60};

  // Nothing: the try of this certificate may run now (it is counted as under way). Else the
  // time before which it may not.
  std::optional<Clock::time_point> admit(const std::string &certificate, Clock::time_point now);
  // The outcome of a try admitted before: a wrong password makes the next try wait twice as long
  // as the last, the right one forgets the wrong ones; any other outcome counts as neither.
  enum class Outcome { kRight, kWrong, kOther };
  void record(const std::string &certificate, Outcome outcome, Clock::time_point now);

  // How long a try waits after this many wrong answers.
  static Clock::duration waitAfter(int wrongAnswers);

 private:
  struct Tries {
    int wrong = 0;
    int underWay = 0;
    Clock::time_point next{};
  };

  std::mutex mutex_;
  std::map<std::string, Tries> tries_;  // only certificates with wrong answers or tries under way
};

}  // namespace agent
