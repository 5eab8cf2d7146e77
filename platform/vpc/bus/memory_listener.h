// What follows the physical address space as it changes: a processor engine's memory, the DPMI
// host's linear space. Told by PhysicalMemory, one change at a time, after the change is made:
// every listener sees the same finished map, whatever order they are told in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/services.h"

namespace vpc {

class MemoryListener {
 public:
  // What answered at [base, base + size) no longer does; the maps that follow say what does.
  virtual void unmap(platform::PhysicalAddress base, std::uint64_t size) = 0;
  // memory answers at [base, base + memory.size()), writable or not.
  virtual void map(platform::PhysicalAddress base, std::span<std::byte> memory, bool writable) = 0;
  // The change's every unmap and map told.
  virtual void committed() {}

 protected:
  ~MemoryListener() = default;
};

}  // namespace vpc
