/*
 * Holds the linear-to-physical mappings a program asks for and turns its addresses into spans of
 * the machine's memory. A flat address gets the data segment base added and then takes the linear
 * path, which looks in the first megabyte and after that in the mapping list. Mapping calls answer
 * a refusal with the carry, while a failed access throws Fault. The flat access switch guards flat
 * addresses alone; linear ones are looked up whatever its state.
 */
#include "platform/vpc/host/dpmi_host.h"

#include <algorithm>

#include "platform/vpc/base/fault.h"
#include "platform/vpc/base/format.h"

namespace vpc {

DpmiHost::DpmiHost(PhysicalMemory& memory, const DpmiGrants& grants)
    : memory_(memory), grants_(grants) {}

int DpmiHost::flat_access_on() {
  if (!grants_.flat_access) return 0;
  flat_access_ = true;
  return 1;
}

platform::PhysicalMapping DpmiHost::map_physical(platform::PhysicalAddress physical,
                                                 std::uint32_t size) {
  // The sums are 64-bit, so a range that ends past 4 GiB is caught instead of wrapping to a small
  // number. Size 1001h at linear 40000000h takes 2 pages plus the guard, so the next mapping
  // starts at 40003000h.
  const std::uint64_t physical_end = std::uint64_t{physical} + size;
  const std::uint64_t pages = (std::uint64_t{size} + kPageSize - 1) / kPageSize;
  // One guard page after each mapping keeps neighbouring mappings from running together.
  const std::uint64_t linear_end = std::uint64_t{next_linear_} + (pages + 1) * kPageSize;
  if (!grants_.map_physical || size == 0 || physical_end > 0x100000000ull ||
      linear_end > kMappingsEnd) {
    return {true, 0};
  }
  const Mapping m{next_linear_, physical, size};
  mappings_.push_back(m);
  next_linear_ = static_cast<platform::LinearAddress>(linear_end);
  return {false, m.linear};
}

// Returns the carry. The address must be the exact start that map_physical gave out. next_linear_
// does not move back, so a freed range is not handed out again.
bool DpmiHost::free_physical(platform::LinearAddress linear) {
  if (!grants_.free_physical) return true;
  const auto it = std::find_if(mappings_.begin(), mappings_.end(),
                               [linear](const Mapping& m) { return m.linear == linear; });
  if (it == mappings_.end()) return true;
  mappings_.erase(it);
  return false;
}

std::span<std::byte> DpmiHost::flat_memory(platform::FlatAddress address, std::uint32_t size) {
  if (!flat_access_) {
    throw Fault("flat address " + hex(address, 8) + " reached while flat access is off");
  }
  // The 32-bit sum wraps: flat F00A0000h plus 10000000h is linear A0000h, inside the first
  // megabyte.
  return linear_memory(address + kDataSegmentBase, size);
}

std::span<std::byte> DpmiHost::linear_memory(platform::LinearAddress address, std::uint32_t size) {
  const std::uint64_t end = std::uint64_t{address} + size;
  const auto describe = [&] {
    return "linear " + hex(address, 8) + "-" +
           hex(static_cast<std::uint32_t>(std::min<std::uint64_t>(end - (size != 0), 0xFFFFFFFF)),
               8) +
           " (flat " + hex(address - kDataSegmentBase, 8) + ")";
  };
  // The first megabyte is mapped one to one, as DOS extenders do.
  if (end <= kConventionalSize) {
    if (!memory_.mapped(address, size)) throw Fault(describe() + " is not mapped");
    return memory_.span(address, size);
  }
  for (const Mapping& m : mappings_) {
    if (address >= m.linear && end <= std::uint64_t{m.linear} + m.size) {
      const platform::PhysicalAddress physical = m.physical + (address - m.linear);
      if (!memory_.mapped(physical, size)) {
        throw Fault(describe() + " maps to physical " + hex(physical, 8) +
                    ", where no memory answers");
      }
      return memory_.span(physical, size);
    }
  }
  throw Fault(describe() + " is not mapped");
}

}  // namespace vpc
