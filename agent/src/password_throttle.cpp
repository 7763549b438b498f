/*
 * Spaces out password tries per certificate: admit reserves a try and record settles it, both
 * under one mutex. Each admitted try needs its record, or it stays counted as under way.
 */
#include "password_throttle.h"

#include <algorithm>

namespace agent {

PasswordThrottle::Clock::duration PasswordThrottle::waitAfter(int wrongAnswers) {
  if (wrongAnswers < kFreeTries) return Clock::duration::zero();
  // Five wrong answers give 1 s, six 2 s, ten 32 s, and eleven 64 s cut to 60. The cap of 16 keeps
  // the shift from overflowing.
  const int doublings = std::min(wrongAnswers - kFreeTries, 16);
  return std::min<Clock::duration>(kFirstWait * (1 << doublings), kLongestWait);
}

std::optional<PasswordThrottle::Clock::time_point> PasswordThrottle::admit(const std::string &certificate,
                                                                          Clock::time_point now) {
  std::lock_guard lock(mutex_);
  Tries &t = tries_[certificate];
  if (now < t.next) return t.next;
  // Tries under way count as wrong until they answer, so tries sent all at once are spaced too.
  ++t.underWay;
  t.next = now + waitAfter(t.wrong + t.underWay);
  return std::nullopt;
}

void PasswordThrottle::record(const std::string &certificate, Outcome outcome, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto it = tries_.find(certificate);
  if (it == tries_.end()) return;
  Tries &t = it->second;
  if (t.underWay > 0) --t.underWay;
  if (outcome == Outcome::kRight) t.wrong = 0;
  if (outcome == Outcome::kWrong) ++t.wrong;
  t.next = now + waitAfter(t.wrong + t.underWay);
  // Must come last, since t refers into the erased entry.
  if (t.wrong == 0 && t.underWay == 0) tries_.erase(it);
}

}  // namespace agent
