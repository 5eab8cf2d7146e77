// The linear address space of an emulated DPMI program: what backs each page (conventional
// memory, the VGA window, the ROM area, the program's block, physical mappings) and which of
// it the processor may reach: the pages the program's segments cover. The processor does not
// check segment limits, so memory no segment reaches is not mapped for it at all; the host
// itself reaches every backed byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/vpc/cpu/engine.h"
#include "platform/vpc/host/descriptor_table.h"

namespace vpc {

struct Backing {
  std::uint32_t linear;  // page-aligned, and the memory a whole number of pages
  std::span<std::byte> memory;
  bool writable = true;
  bool watched = false;  // the processor reaches it through the watch hooks
};

class ClientMemory {
 public:
  explicit ClientMemory(Engine& cpu) : cpu_(cpu) {}

  // The host's own pages (descriptor table, entry code): always mapped, never writable.
  void add_system(std::uint32_t linear, std::span<std::byte> memory);
  void add(const Backing& backing) { backings_.push_back(backing); }
  // Removes what backs [linear, linear + size).
  void remove(std::uint32_t linear, std::uint32_t size);

  // Maps for the processor exactly the backed pages inside reach.
  void apply(const std::vector<LinearRange>& reach);

  // The bytes at [linear, linear + size) for the host, or an empty span when they are not
  // all backed by one region.
  std::span<std::byte> bytes(std::uint32_t linear, std::uint32_t size);

 private:
  struct Piece {
    std::uint32_t linear;
    std::uint32_t size;
    std::byte* memory;
    bool writable;
    bool watched;
    bool operator==(const Piece&) const = default;
  };
  Engine& cpu_;
  std::vector<Backing> backings_;
  std::vector<Piece> mapped_;
};

}  // namespace vpc
