// The I/O bus the video BIOS ROM reaches: the devices in order, all ones where none answers,
// and the debug ports the ROMs print to (402h, 500h), collected into lines of at most
// kMaxDebugLine bytes: a program that never writes a newline must not grow one without end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vpc/bus/port_device.h"

namespace vpc {

class IoBus {
 public:
  static constexpr std::uint16_t kDebugPorts[] = {0x402, 0x500};
  static constexpr std::size_t kMaxDebugLine = 256;

  // A line as the sink gets it: cut is set when it reached kMaxDebugLine bytes without a
  // newline, the rest following as the next line.
  using DebugSink = std::function<void(std::uint16_t port, std::string_view text, bool cut)>;

  void attach(PortDevice& device) { devices_.push_back(&device); }
  // Receives each line written to a debug port, with the port.
  void on_debug_line(DebugSink sink) { debug_sink_ = std::move(sink); }

  void out(std::uint16_t port, std::uint32_t value, PortWidth width);
  std::uint32_t in(std::uint16_t port, PortWidth width);
  // Hands on a debug line not yet ended by a newline.
  void flush_debug() { hand_on(false); }

 private:
  void debug_byte(std::uint16_t port, std::uint8_t byte);
  void hand_on(bool cut);

  std::vector<PortDevice*> devices_;
  DebugSink debug_sink_;
  std::uint16_t debug_port_ = 0;
  std::string debug_line_;
};

}  // namespace vpc
