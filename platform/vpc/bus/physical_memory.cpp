/*
 * Resolves physical address ranges to host memory. Attached device regions are searched first,
 * newest first, then conventional memory, and a range must lie wholly within one of them. The
 * accessors all go through this one lookup, and a range it cannot place becomes a Fault.
 */
#include "platform/vpc/bus/physical_memory.h"

#include <algorithm>
#include <optional>

#include "platform/vpc/base/fault.h"
#include "platform/vpc/base/format.h"

namespace vpc {

PhysicalMemory::PhysicalMemory() : ram_(kConventionalSize) {}

void PhysicalMemory::attach(std::string name, platform::PhysicalAddress base,
                            std::span<std::byte> memory) {
  // Attaching at a base already in use replaces that region. Inserting at the front lets a newer
  // region win where regions overlap.
  detach(base);
  regions_.insert(regions_.begin(), Region{std::move(name), base, memory});
}

void PhysicalMemory::detach(platform::PhysicalAddress base) {
  std::erase_if(regions_, [base](const Region& r) { return r.base == base; });
}

void PhysicalMemory::detach_inside(platform::PhysicalAddress base, std::uint32_t size) {
  // Only a region's base decides: one that starts below the range and reaches into it stays.
  // Comparing first keeps the subtraction from wrapping.
  std::erase_if(regions_, [&](const Region& r) { return r.base >= base && r.base - base < size; });
}

std::optional<std::span<std::byte>> PhysicalMemory::locate(platform::PhysicalAddress address,
                                                           std::uint32_t size) {
  if (size == 0) return std::span<std::byte>{};
  // Computed in 64 bits so that a range ending at the top of the 32-bit space does not wrap to a
  // small number.
  const std::uint64_t end = std::uint64_t{address} + size;
  for (const Region& r : regions_) {
    if (address >= r.base && end <= std::uint64_t{r.base} + r.memory.size()) {
      return r.memory.subspan(address - r.base, size);
    }
  }
  // A range that starts in conventional memory must not run into a device window.
  const bool crosses_device = std::any_of(regions_.begin(), regions_.end(), [&](const Region& r) {
    // With a window at A0000h, two bytes at 9FFFFh end at A0001h and overlap it, so the access is
    // refused though RAM lies beneath.
    return address < std::uint64_t{r.base} + r.memory.size() && end > r.base;
  });
  if (end <= ram_.size() && !crosses_device) return std::span<std::byte>(ram_).subspan(address, size);
  return std::nullopt;
}

bool PhysicalMemory::mapped(platform::PhysicalAddress address, std::uint32_t size) {
  return locate(address, size).has_value();
}

std::span<std::byte> PhysicalMemory::span(platform::PhysicalAddress address, std::uint32_t size) {
  if (auto memory = locate(address, size)) return *memory;
  // An empty range is always located, so size is at least 1 here and the subtraction cannot wrap.
  const std::uint64_t last = std::uint64_t{address} + size - 1;
  throw Fault("physical memory " + hex(address, 8) + "-" +
              hex(static_cast<std::uint32_t>(std::min<std::uint64_t>(last, 0xFFFFFFFF)), 8) +
              " is not mapped");
}

std::uint16_t PhysicalMemory::read16(platform::PhysicalAddress a) {
  const auto s = span(a, 2);
  return static_cast<std::uint16_t>(std::to_integer<unsigned>(s[0]) |
                                    (std::to_integer<unsigned>(s[1]) << 8));
}

void PhysicalMemory::write16(platform::PhysicalAddress a, std::uint16_t v) {
  // Both bytes are resolved before either is stored, so a failing write changes nothing.
  const auto s = span(a, 2);
  s[0] = std::byte(v & 0xFF);
  s[1] = std::byte(v >> 8);
}

}  // namespace vpc
