// Client addresses as the relay counts them: parsed, never taken as text from a peer, and grouped
// the way one client can hold them (an IPv4 address alone, an IPv6 address by its /64, since one
// host is routinely handed a whole /64).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sockaddr;

namespace omk::relay {

struct ClientAddress {
  bool v6 = false;
  std::array<uint8_t, 16> bytes{};  // IPv4: the first four

  // The address as a log shows it (inet_ntop's form: no spaces, nothing a peer chose).
  std::string text() const;
  // What limits count: the IPv4 address, or the IPv6 /64 written as "PREFIX::/64".
  std::string limitKey() const;
};

// A numeric IPv4 or IPv6 address; an IPv4-mapped IPv6 address counts as its IPv4 address.
std::optional<ClientAddress> parseClientAddress(std::string_view text);
std::optional<ClientAddress> clientAddressOf(const sockaddr *address);

// An address or a network ("10.0.0.5", "10.0.0.0/24", "fd00::/48").
struct AddressRange {
  ClientAddress base;
  unsigned prefixBits = 0;
  bool contains(const ClientAddress &address) const;
};

// A list of ranges separated by commas or spaces; false with the offending entry in error.
bool parseAddressRanges(std::string_view text, std::vector<AddressRange> &ranges, std::string &error);

}  // namespace omk::relay
