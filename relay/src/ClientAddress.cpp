/*
 * Brings textual and socket addresses into one comparable form and matches them against networks.
 * Both kinds of input end in the same shape, IPv4 in the first four bytes with v6 unset or IPv6 in
 * sixteen bytes, and an IPv4-mapped IPv6 address becomes plain IPv4 on either path. That common
 * form lets a peer seen on a dual-stack socket match a range written as IPv4 and share its limit
 * key.
 */
#include "ClientAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <cstring>

namespace omk::relay {
namespace {

constexpr uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

ClientAddress fromV6(const uint8_t (&raw)[16]) {
  ClientAddress address;
  if (std::memcmp(raw, kMappedPrefix, sizeof kMappedPrefix) == 0) {
    std::memcpy(address.bytes.data(), raw + 12, 4);
    return address;
  }
  address.v6 = true;
  std::memcpy(address.bytes.data(), raw, 16);
  return address;
}

}  // namespace

std::string ClientAddress::text() const {
  char out[INET6_ADDRSTRLEN] = "";
  inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), out, sizeof out);
  return out;
}

std::string ClientAddress::limitKey() const {
  if (!v6) return text();
  ClientAddress prefix = *this;
  // Zeroing bytes 8 to 15 gives all hosts of one /64 the same key, so a client gains no fresh
  // budget by changing the low half.
  std::fill(prefix.bytes.begin() + 8, prefix.bytes.end(), uint8_t{0});
  return prefix.text() + "/64";
}

std::optional<ClientAddress> parseClientAddress(std::string_view text) {
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  // inet_pton needs a terminated string, which a string_view does not promise.
  const std::string copy(text);
  ClientAddress address;
  if (inet_pton(AF_INET, copy.c_str(), address.bytes.data()) == 1) return address;
  uint8_t raw[16];
  if (inet_pton(AF_INET6, copy.c_str(), raw) == 1) return fromV6(raw);
  return std::nullopt;
}

std::optional<ClientAddress> clientAddressOf(const sockaddr *address) {
  if (address == nullptr) return std::nullopt;
  if (address->sa_family == AF_INET) {
    ClientAddress out;
    std::memcpy(out.bytes.data(), &reinterpret_cast<const sockaddr_in *>(address)->sin_addr, 4);
    return out;
  }
  if (address->sa_family == AF_INET6) {
    uint8_t raw[16];
    std::memcpy(raw, &reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr, 16);
    return fromV6(raw);
  }
  return std::nullopt;
}

bool AddressRange::contains(const ClientAddress &address) const {
  if (address.v6 != base.v6) return false;
  // A /20 gives full = 2 and rest = 4: two whole bytes are compared, then the third under the mask
  // 0xf0.
  const unsigned full = prefixBits / 8, rest = prefixBits % 8;
  if (std::memcmp(address.bytes.data(), base.bytes.data(), full) != 0) return false;
  // Also keeps a /128 from reading bytes[16], past the sixteen address bytes.
  if (rest == 0) return true;
  const auto mask = static_cast<uint8_t>(0xff << (8 - rest));
  return (address.bytes[full] & mask) == (base.bytes[full] & mask);
}

bool parseAddressRanges(std::string_view text, std::vector<AddressRange> &ranges, std::string &error) {
  ranges.clear();
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find_first_of(", \t", at), text.size());
    const std::string_view entry = text.substr(at, end - at);
    at = end + 1;
    if (entry.empty()) continue;
    const size_t slash = entry.find('/');
    const auto address = parseClientAddress(entry.substr(0, slash));
    AddressRange range;
    bool ok = address.has_value();
    if (ok) {
      range.base = *address;
      const unsigned width = address->v6 ? 128 : 32;
      range.prefixBits = width;
      if (slash != std::string_view::npos) {
        const std::string_view bits = entry.substr(slash + 1);
        const auto [ptr, ec] = std::from_chars(bits.data(), bits.data() + bits.size(), range.prefixBits);
        // The number must fill the rest of the entry, so "/", "/24x" and, for IPv4, "/33" are
        // refused.
        ok = ec == std::errc() && ptr == bits.data() + bits.size() && !bits.empty() && range.prefixBits <= width;
      }
    }
    if (!ok) {
      error = "not an address or network: \"" + std::string(entry) + "\"";
      return false;
    }
    ranges.push_back(range);
  }
  return true;
}

}  // namespace omk::relay
