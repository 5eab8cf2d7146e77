// Something on the I/O bus: it claims the port accesses it decodes and leaves the rest.
#pragma once

#include <cstdint>
#include <optional>

namespace vpc {

// Bytes moved by one IN or OUT: 1, 2 or 4. A wider access to port p covers p, p+1, ...
using PortWidth = unsigned;

// What a read gives where nothing drives the bus: all ones, as wide as the access.
constexpr std::uint32_t floating_bus(PortWidth width) {
  return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
}

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  // False (nullopt) when the device does not decode the access.
  virtual bool port_out(std::uint16_t port, std::uint32_t value, PortWidth width) = 0;
  virtual std::optional<std::uint32_t> port_in(std::uint16_t port, PortWidth width) = 0;
};

// Serves an access wider than a byte as consecutive byte accesses, low byte first, the way
// byte-wide registers see an OUT DX,AX (index then data, for the VGA's index/data pairs).
template <typename ByteOut>
bool split_out(std::uint16_t port, std::uint32_t value, PortWidth width, ByteOut out) {
  bool claimed = false;
  for (PortWidth i = 0; i < width; ++i) {
    claimed |=
        out(static_cast<std::uint16_t>(port + i), static_cast<std::uint8_t>(value >> (8 * i)));
  }
  return claimed;
}

template <typename ByteIn>
std::optional<std::uint32_t> split_in(std::uint16_t port, PortWidth width, ByteIn in) {
  std::uint32_t value = 0;
  bool claimed = false;
  for (PortWidth i = 0; i < width; ++i) {
    const std::optional<std::uint8_t> byte = in(static_cast<std::uint16_t>(port + i));
    claimed |= byte.has_value();
    value |= std::uint32_t{byte.value_or(0xFF)} << (8 * i);
  }
  if (!claimed) return std::nullopt;
  return value;
}

}  // namespace vpc
