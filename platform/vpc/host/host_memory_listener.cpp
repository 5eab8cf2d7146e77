/*
 * Carries changes of the physical address space over to the program's linear pages. Each unmap and
 * map is clipped to the VGA window before it reaches the client memory, and unmap also gathers
 * what it is given into one range, whether inside the window or not. At the commit that range goes
 * to the DPMI side and is emptied for the next change.
 */
#include "platform/vpc/host/host_memory_listener.h"

#include <algorithm>

#include "platform/vpc/bus/memory_map.h"

namespace vpc {
namespace {

constexpr std::uint64_t kWindowEnd = std::uint64_t{kVgaWindow} + kVgaWindowSize;

}  // namespace

void HostMemoryListener::unmap(platform::PhysicalAddress base, std::uint64_t size) {
  const std::uint64_t end = std::uint64_t{base} + size;
  if (moved_first_ == moved_end_) {
    moved_first_ = base;
    moved_end_ = end;
  } else {
    // One range covers all unmaps, gaps included: A0000h-A8000h and then B0000h-B8000h give
    // A0000h-B8000h.
    moved_first_ = std::min<std::uint64_t>(moved_first_, base);
    moved_end_ = std::max(moved_end_, end);
  }
  // The window's linear pages are backed again by the maps that follow.
  const std::uint64_t first = std::max<std::uint64_t>(base, kVgaWindow);
  const std::uint64_t last = std::min(end, kWindowEnd);
  if (first < last) {
    client_.remove(static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last - first));
  }
}

void HostMemoryListener::map(platform::PhysicalAddress base, std::span<std::byte> memory,
                             bool writable) {
  const std::uint64_t first = std::max<std::uint64_t>(base, kVgaWindow);
  const std::uint64_t last = std::min(std::uint64_t{base} + memory.size(), kWindowEnd);
  if (first >= last) return;
  client_.add(Backing{static_cast<std::uint32_t>(first), memory.subspan(first - base, last - first),
                      writable, false});
}

void HostMemoryListener::committed() {
  if (moved_first_ != moved_end_) {
    // The range can be a full 4 GiB, which 32 bits cannot hold, hence the cap.
    dpmi_.physical_memory_moved(
        static_cast<platform::PhysicalAddress>(moved_first_),
        static_cast<std::uint32_t>(std::min<std::uint64_t>(moved_end_ - moved_first_, 0xFFFFFFFF)));
    moved_first_ = moved_end_ = 0;
  }
  dpmi_.descriptors_changed();
}

}  // namespace vpc
