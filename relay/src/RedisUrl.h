// The Redis address of a store URL: "redis://[[USER]:PASSWORD@]HOST[:PORT][/DB]" or
// "redis+unix:[//][[USER]:PASSWORD@]PATH[?db=DB]"; user and password may be percent-encoded.
#pragma once

#include <string>

#include "omk/secret.h"

namespace omk::relay {

struct RedisAddress {
  std::string host;
  int port = 6379;
  std::string socketPath;
  std::string user;  // empty: the default user
  std::string password;  // empty: no AUTH
  int database = 0;

  ~RedisAddress();
};

bool parseRedisUrl(const std::string &url, RedisAddress &address);
// The URL with its password replaced by "***", for messages and logs.
std::string redactedStoreUrl(const std::string &url);

}  // namespace omk::relay
