// PCI configuration mechanism #1: the address register at CF8h and the data window at
// CFCh-CFFh, over the functions on bus 0.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>

#include "platform/vpc/bus/port_device.h"

namespace vpc {

// One function's 256-byte configuration space. Bytes are read-only unless marked writable;
// the BARs a function has are fixed at their bases but answer the all-ones sizing probe.
class PciFunction {
 public:
  PciFunction(std::uint16_t vendor, std::uint16_t device, std::uint8_t class_code,
              std::uint8_t subclass, std::uint8_t revision);

  // A 32-bit prefetchable memory BAR (0-5) of size bytes (rounded up to a power of two) at
  // base. BARs not given read 0.
  PciFunction& with_memory_bar(std::uint8_t index, std::uint32_t base, std::uint32_t size);
  // An I/O BAR (0-5) of size ports (rounded up to a power of two, at least 4) at base.
  PciFunction& with_io_bar(std::uint8_t index, std::uint16_t base, std::uint16_t size);

  std::uint32_t read(std::uint8_t offset, PortWidth width) const;
  void write(std::uint8_t offset, std::uint32_t value, PortWidth width);

 private:
  struct Bar {
    std::uint32_t base = 0;
    std::uint32_t size = 0;       // 0: no BAR
    std::uint32_t kind_bits = 0;  // the low bits that say what the BAR is
    bool sizing = false;
    std::uint32_t value() const;
  };
  static constexpr std::size_t kBars = 6;

  std::array<std::uint8_t, 256> config_{};
  std::array<std::uint8_t, 256> writable_{};  // bit masks
  std::array<Bar, kBars> bars_{};
};

class PciBus final : public PortDevice {
 public:
  static constexpr std::uint16_t kAddressPort = 0xCF8;
  static constexpr std::uint16_t kDataPort = 0xCFC;

  // Places a function on bus 0.
  void attach(std::uint8_t device, std::uint8_t function, PciFunction f);

  bool port_out(std::uint16_t port, std::uint32_t value, PortWidth width) override;
  std::optional<std::uint32_t> port_in(std::uint16_t port, PortWidth width) override;

  // The configuration read a driver gets for bus/device/function/offset; all ones where
  // nothing answers.
  std::uint32_t read_config(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                            std::uint8_t offset, PortWidth width) const;

 private:
  PciFunction* addressed();

  std::map<std::uint16_t, PciFunction> functions_;  // key: device << 3 | function
  std::uint32_t address_ = 0;
};

// A function's address as a BIOS passes it in a register: bus << 8 | device << 3 | function.
constexpr std::uint16_t pci_address(std::uint8_t bus, std::uint8_t device, std::uint8_t function) {
  return static_cast<std::uint16_t>(bus << 8 | device << 3 | function);
}

// The functions of the virtual PC: a host bridge (8086:1237) and a VGA device (class 0300h)
// whose memory BAR is the linear frame buffer: by default the Bochs VGA (1234:1111, BAR0);
// the same hardware under another identity for the ROMs of other cards that program it (a
// card with its frame buffer in BAR1 has its I/O ports in BAR0).
PciFunction host_bridge();
PciFunction vga_function(std::uint16_t vendor, std::uint16_t device, std::uint8_t bar,
                         std::uint32_t frame_buffer, std::uint32_t vram_size);
PciFunction bochs_vga_function(std::uint32_t frame_buffer, std::uint32_t vram_size);

}  // namespace vpc
