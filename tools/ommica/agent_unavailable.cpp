// The Windows edition has no browser bridge: its browsers load the plug-ins themselves.
#include <cstdio>

#include "commands.h"

namespace ommica {

int runAgent(std::span<const std::string_view>) {
  std::fprintf(stderr, "ommica agent: the browser bridge is part of the Linux edition only\n");
  return kUsage;
}

}  // namespace ommica
