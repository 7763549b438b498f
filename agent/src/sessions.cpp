/*
 * Opens, finds and closes page sessions in one list kept in order of use. Opening and finding put
 * a session at the front, and eviction relies on that order to pick the oldest. The table takes no
 * lock, so its calls must not overlap. Token text held in an entry is wiped before the entry goes.
 */
#include "sessions.h"

#include "VortaAcCrypto.h"
#include "VortaAcIO.h"

namespace agent {

namespace {

constexpr size_t kTokenBytes = 32;

std::string hex(const unsigned char *p, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
  return out;
}

}  // namespace

SessionTable::SessionTable(MethodSetFactory factory, size_t maxPerOrigin, size_t workers)
    : factory_(std::move(factory)), maxPerOrigin_(maxPerOrigin == 0 ? 1 : maxPerOrigin), pool_(workers) {}

SessionTable::~SessionTable() {
  for (auto &s : sessions_) VLT_Memory_Wipe(s.token.data(), s.token.size());
}

std::string SessionTable::open(const std::string &origin) {
  unsigned char random[kTokenBytes];
  if (QC_GetRandom(random, sizeof random) != 0) return {};
  std::string token = hex(random, sizeof random);
  VLT_Memory_Wipe(random, sizeof random);
  // Made before the eviction below, so a factory failure costs the origin none of its open
  // sessions.
  auto methods = factory_();
  if (!methods) return {};
  size_t ofOrigin = 0;
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    // Counts from the most recently used entry. With a limit of 3 and 3 sessions open, the third
    // is erased, leaving room for the new one.
    if (it->origin == origin && ++ofOrigin >= maxPerOrigin_) {
      VLT_Memory_Wipe(it->token.data(), it->token.size());
      it = sessions_.erase(it);
    } else {
      ++it;
    }
  }
  sessions_.push_front(Entry{token, origin, std::make_shared<PageSession>(std::move(methods), pool_)});
  return token;
}

std::list<SessionTable::Entry>::iterator SessionTable::lookup(std::string_view token,
                                                                std::string_view origin) {
  // Every stored token is compared in full and in constant time, so the answer's timing tells
  // nothing about how much of a guess was right.
  auto found = sessions_.end();
  for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
    if (token.size() == it->token.size() && VLT_Memory_Equal(token.data(), it->token.data(), token.size()) == 1) {
      found = it;
    }
  }
  // A token presented by another origin gets the same answer as an unknown token.
  if (found == sessions_.end() || found->origin != origin) return sessions_.end();
  return found;
}

std::shared_ptr<PageSession> SessionTable::find(std::string_view token, std::string_view origin) {
  auto it = lookup(token, origin);
  if (it == sessions_.end()) return nullptr;
  // Relinks the entry at the front without copying it, which marks it as used last.
  sessions_.splice(sessions_.begin(), sessions_, it);
  return sessions_.front().session;
}

bool SessionTable::close(std::string_view token, std::string_view origin) {
  auto it = lookup(token, origin);
  if (it == sessions_.end()) return false;
  VLT_Memory_Wipe(it->token.data(), it->token.size());
  // Drops only the table's reference; a caller still holding the session keeps it alive.
  sessions_.erase(it);
  return true;
}

}  // namespace agent
