#include "platform/vpc/bus/pci_bus.h"

#include <algorithm>
#include <bit>

namespace vpc {
namespace {

constexpr std::uint8_t kCommand = 0x04;
constexpr std::uint8_t kBar0 = 0x10;
constexpr std::uint8_t kInterruptLine = 0x3C;
constexpr std::uint32_t kEnableBit = 0x80000000u;
constexpr std::uint32_t kPrefetchableMemory = 0x08;

}  // namespace

PciFunction::PciFunction(std::uint16_t vendor, std::uint16_t device, std::uint8_t class_code,
                         std::uint8_t subclass, std::uint8_t revision) {
  config_[0x00] = static_cast<std::uint8_t>(vendor);
  config_[0x01] = static_cast<std::uint8_t>(vendor >> 8);
  config_[0x02] = static_cast<std::uint8_t>(device);
  config_[0x03] = static_cast<std::uint8_t>(device >> 8);
  config_[kCommand] = 0x03;  // I/O and memory decoding on, as firmware leaves them
  config_[0x08] = revision;
  config_[0x0A] = subclass;
  config_[0x0B] = class_code;
  writable_[kCommand] = 0x07;
  writable_[kInterruptLine] = 0xFF;
}

PciFunction& PciFunction::with_memory_bar(std::uint8_t index, std::uint32_t base,
                                          std::uint32_t size) {
  bar_offset_ = static_cast<std::uint8_t>(kBar0 + 4 * std::min<std::uint8_t>(index, 5));
  bar_size_ = std::bit_ceil(std::max<std::uint32_t>(size, 16));
  bar_base_ = base & ~(bar_size_ - 1);
  return *this;
}

std::uint32_t PciFunction::bar_value() const {
  if (bar_size_ == 0) return 0;
  return (bar_sizing_ ? ~(bar_size_ - 1) : bar_base_) | kPrefetchableMemory;
}

std::uint32_t PciFunction::read(std::uint8_t offset, PortWidth width) const {
  std::uint32_t value = 0;
  for (PortWidth i = 0; i < width; ++i) {
    const std::uint8_t at = static_cast<std::uint8_t>(offset + i);
    std::uint8_t byte = config_[at];
    if (at >= bar_offset_ && at < bar_offset_ + 4)
      byte = static_cast<std::uint8_t>(bar_value() >> (8 * (at - bar_offset_)));
    value |= std::uint32_t{byte} << (8 * i);
  }
  return value;
}

void PciFunction::write(std::uint8_t offset, std::uint32_t value, PortWidth width) {
  if (offset == bar_offset_ && width == 4 && bar_size_ != 0) {
    // The frame buffer stays where the firmware put it; the probe for its size is answered.
    bar_sizing_ = value == 0xFFFFFFFFu;
    return;
  }
  for (PortWidth i = 0; i < width; ++i) {
    const std::uint8_t at = static_cast<std::uint8_t>(offset + i);
    const auto byte = static_cast<std::uint8_t>(value >> (8 * i));
    config_[at] =
        static_cast<std::uint8_t>((config_[at] & ~writable_[at]) | (byte & writable_[at]));
  }
}

void PciBus::attach(std::uint8_t device, std::uint8_t function, PciFunction f) {
  functions_.insert_or_assign(static_cast<std::uint16_t>((device << 3) | function), std::move(f));
}

PciFunction* PciBus::addressed() {
  if ((address_ & kEnableBit) == 0 || ((address_ >> 16) & 0xFF) != 0) return nullptr;
  const auto it = functions_.find(static_cast<std::uint16_t>((address_ >> 8) & 0xFF));
  return it == functions_.end() ? nullptr : &it->second;
}

std::uint32_t PciBus::read_config(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                                  std::uint8_t offset, PortWidth width) const {
  const auto it = functions_.find(static_cast<std::uint16_t>((device << 3) | function));
  if (bus != 0 || it == functions_.end()) return floating_bus(width);
  return it->second.read(offset, width);
}

bool PciBus::port_out(std::uint16_t port, std::uint32_t value, PortWidth width) {
  // The address register answers double-word accesses only; byte accesses near it belong to
  // other chipset registers.
  if (port == kAddressPort && width == 4) {
    address_ = value & 0x80FFFFFCu;
    return true;
  }
  if (port < kDataPort || port + width > kDataPort + 4) return false;
  if (PciFunction* f = addressed()) {
    f->write(static_cast<std::uint8_t>((address_ & 0xFC) + (port - kDataPort)), value, width);
  }
  return true;
}

std::optional<std::uint32_t> PciBus::port_in(std::uint16_t port, PortWidth width) {
  if (port == kAddressPort && width == 4) return address_;
  if (port < kDataPort || port + width > kDataPort + 4) return std::nullopt;
  if ((address_ & kEnableBit) == 0) return floating_bus(width);
  return read_config(static_cast<std::uint8_t>(address_ >> 16),
                     static_cast<std::uint8_t>((address_ >> 11) & 0x1F),
                     static_cast<std::uint8_t>((address_ >> 8) & 0x07),
                     static_cast<std::uint8_t>((address_ & 0xFC) + (port - kDataPort)), width);
}

PciFunction host_bridge() { return PciFunction(0x8086, 0x1237, 0x06, 0x00, 0x02); }

PciFunction vga_function(std::uint16_t vendor, std::uint16_t device, std::uint8_t bar,
                         std::uint32_t frame_buffer, std::uint32_t vram_size) {
  PciFunction f(vendor, device, 0x03, 0x00, 0x02);
  f.with_memory_bar(bar, frame_buffer, vram_size);
  return f;
}

PciFunction bochs_vga_function(std::uint32_t frame_buffer, std::uint32_t vram_size) {
  return vga_function(0x1234, 0x1111, 0, frame_buffer, vram_size);
}

}  // namespace vpc
