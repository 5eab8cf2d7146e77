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
constexpr std::uint32_t kIoSpace = 0x01;
// Where the firmware puts a VGA card's own I/O ports: the first PCI I/O range.
constexpr std::uint16_t kCardPorts = 0xC000;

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
  Bar& bar = bars_[std::min<std::size_t>(index, kBars - 1)];
  bar.size = std::bit_ceil(std::max<std::uint32_t>(size, 16));
  bar.base = base & ~(bar.size - 1);
  bar.kind_bits = kPrefetchableMemory;
  return *this;
}

PciFunction& PciFunction::with_io_bar(std::uint8_t index, std::uint16_t base, std::uint16_t size) {
  Bar& bar = bars_[std::min<std::size_t>(index, kBars - 1)];
  bar.size = std::bit_ceil(std::max<std::uint32_t>(size, 4));
  bar.base = base & ~(bar.size - 1);
  bar.kind_bits = kIoSpace;
  return *this;
}

std::uint32_t PciFunction::Bar::value() const {
  if (size == 0) return 0;
  return (sizing ? ~(size - 1) : base) | kind_bits;
}

std::uint32_t PciFunction::read(std::uint8_t offset, PortWidth width) const {
  std::uint32_t value = 0;
  for (PortWidth i = 0; i < width; ++i) {
    const std::uint8_t at = static_cast<std::uint8_t>(offset + i);
    std::uint8_t byte = config_[at];
    if (at >= kBar0 && at < kBar0 + 4 * kBars) {
      byte = static_cast<std::uint8_t>(bars_[(at - kBar0) / 4].value() >> (8 * (at % 4)));
    }
    value |= std::uint32_t{byte} << (8 * i);
  }
  return value;
}

void PciFunction::write(std::uint8_t offset, std::uint32_t value, PortWidth width) {
  if (offset >= kBar0 && offset < kBar0 + 4 * kBars) {
    // The BARs stay where the firmware put them; the probe for a size is answered, and a BAR
    // the function lacks reads 0 whatever is written.
    if (offset % 4 == 0 && width == 4) bars_[(offset - kBar0) / 4].sizing = value == 0xFFFFFFFFu;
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
  // VMware's layout: its 16 register ports in BAR0, where a ROM looks first. Nothing answers
  // at them (the virtual PC has the Bochs VGA's registers only), but the ROM sees an I/O BAR
  // and takes the frame buffer from the next one.
  if (bar == 1) f.with_io_bar(0, kCardPorts, 16);
  return f;
}

PciFunction bochs_vga_function(std::uint32_t frame_buffer, std::uint32_t vram_size) {
  return vga_function(0x1234, 0x1111, 0, frame_buffer, vram_size);
}

}  // namespace vpc
