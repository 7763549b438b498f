// The relay operator's root certificate, built into the core: the server certificate that a
// transfer fetches must chain to it. Set by the build (OMK_RELAY_ROOT_CERT, else the build's
// development root).
#pragma once

#include <cstdint>
#include <span>

// The root's DER.
std::span<const uint8_t> omkRelayRootCertificate();
