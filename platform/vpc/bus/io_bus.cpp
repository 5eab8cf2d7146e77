/*
 * Routes port accesses from the ROM. Writes to a debug port are taken first and gathered into text
 * lines for the sink; other accesses are offered to the devices in the order they were attached,
 * and the first to accept ends the search. Reads have no debug case.
 */
#include "platform/vpc/bus/io_bus.h"

#include <algorithm>

namespace vpc {

void IoBus::out(std::uint16_t port, std::uint32_t value, PortWidth width) {
  if (std::find(std::begin(kDebugPorts), std::end(kDebugPorts), port) != std::end(kDebugPorts)) {
    // A wide write carries several characters, the lowest byte first.
    for (PortWidth i = 0; i < width; ++i)
      debug_byte(port, static_cast<std::uint8_t>(value >> (8 * i)));
    return;
  }
  for (PortDevice* d : devices_) {
    if (d->port_out(port, value, width)) return;
  }
  // A write nothing decodes goes nowhere, as on the bus.
}

std::uint32_t IoBus::in(std::uint16_t port, PortWidth width) {
  for (PortDevice* d : devices_) {
    if (const auto value = d->port_in(port, width)) return *value;
  }
  return floating_bus(width);
}

void IoBus::debug_byte(std::uint16_t port, std::uint8_t byte) {
  // Must run before the port is updated, so that pending text is reported under the port it was
  // written to.
  if (port != debug_port_) flush_debug();
  debug_port_ = port;
  if (byte == '\n') {
    flush_debug();
  } else if (byte != '\r') {
    debug_line_ += static_cast<char>(byte);
    if (debug_line_.size() == kMaxDebugLine) hand_on(true);
  }
}

void IoBus::hand_on(bool cut) {
  // Blank lines are not reported, nor is an empty one when a newline directly follows a cut.
  if (debug_line_.empty()) return;
  if (debug_sink_) debug_sink_(debug_port_, debug_line_, cut);
  debug_line_.clear();
}

}  // namespace vpc
