// The messages of the result codes the relay puts in a sealed answer (the codes themselves are
// the protocol's). relay/README.md lists them.
#pragma once

#include <string_view>

#include "OMKRelayProtocol.h"

namespace omk::relay {

// The codes are the protocol's (core/wire), shared with the client.
using omk::wire::RelayResult;
using enum omk::wire::RelayResult;

// The message of a result code ("" for success).
std::string_view resultMessage(int result);

}  // namespace omk::relay
