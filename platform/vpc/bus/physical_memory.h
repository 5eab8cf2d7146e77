// The physical address space: conventional memory, the VGA window and the adapter's linear
// frame buffer. Every access names a range; one that is not wholly inside one region faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/services.h"
#include "platform/vpc/bus/memory_map.h"
#include "platform/vpc/bus/page_memory.h"

namespace vpc {

class PhysicalMemory {
 public:
  PhysicalMemory();

  // Places device memory at a physical address (the VGA window, a linear frame buffer).
  void attach(std::string name, platform::PhysicalAddress base, std::span<std::byte> memory);
  void detach(platform::PhysicalAddress base);
  // Every region based inside [base, base + size) goes.
  void detach_inside(platform::PhysicalAddress base, std::uint32_t size);

  // The bytes of [address, address + size), or a Fault naming the address.
  std::span<std::byte> span(platform::PhysicalAddress address, std::uint32_t size);
  // Whether [address, address + size) lies inside one region.
  bool mapped(platform::PhysicalAddress address, std::uint32_t size);

  std::span<std::byte> conventional() { return ram_; }

  std::uint8_t read8(platform::PhysicalAddress a) {
    return std::to_integer<std::uint8_t>(span(a, 1)[0]);
  }
  std::uint16_t read16(platform::PhysicalAddress a);
  void write8(platform::PhysicalAddress a, std::uint8_t v) { span(a, 1)[0] = std::byte{v}; }
  void write16(platform::PhysicalAddress a, std::uint16_t v);

 private:
  struct Region {
    std::string name;
    platform::PhysicalAddress base;
    std::span<std::byte> memory;
  };
  std::optional<std::span<std::byte>> locate(platform::PhysicalAddress address, std::uint32_t size);

  PageMemory ram_;
  std::vector<Region> regions_;  // devices first: they shadow conventional memory
};

}  // namespace vpc
