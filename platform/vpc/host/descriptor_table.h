// The descriptors a DPMI host hands an emulated program: a table the processor loads segment
// registers from (kept here in the processor's format), the host's own two entries, and the
// program's, allocated and changed through INT 31h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/vpc/bus/page_memory.h"
#include "platform/vpc/cpu/segment_descriptor.h"

namespace vpc {

// A linear range [first, last], inclusive, so that a 4 GiB segment is one range.
struct LinearRange {
  std::uint32_t first;
  std::uint32_t last;
  friend bool operator==(const LinearRange&, const LinearRange&) = default;
};

class DescriptorTable {
 public:
  static constexpr std::size_t kEntries = 1024;
  static constexpr std::uint16_t kHostCode = 0x08;  // ring 0, base 0, 4 GiB
  static constexpr std::uint16_t kHostData = 0x10;
  static constexpr std::uint16_t kFirstProgramEntry = 3;

  DescriptorTable();

  // A program's segments as the host makes them: present, readable code (32-bit) or writable
  // data. The table gives each entry its privilege, the accessed bit (so the processor never
  // writes the table, which the program may not) and its granularity: above 1 MiB the limit
  // counts pages.
  static constexpr SegmentDescriptor code(std::uint32_t base, std::uint32_t limit) {
    return {.base = base,
            .limit = limit,
            .type = SegmentDescriptor::kCode | SegmentDescriptor::kReadable,
            .present = true,
            .big = true};
  }
  static constexpr SegmentDescriptor data(std::uint32_t base, std::uint32_t limit, bool big) {
    return {.base = base,
            .limit = limit,
            .type = SegmentDescriptor::kWritable,
            .present = true,
            .big = big};
  }

  // The table as the processor reads it.
  std::span<std::byte> bytes() { return bytes_; }

  // count consecutive data descriptors, base 0 and limit 0; the first selector, or nullopt
  // when the table has no such run free.
  std::optional<std::uint16_t> allocate(std::uint16_t count);
  std::optional<std::uint16_t> allocate(const SegmentDescriptor& d);
  bool free(std::uint16_t selector);
  // The program's descriptor behind a selector (ring 3, in the table, allocated).
  const SegmentDescriptor* find(std::uint16_t selector) const;
  bool set(std::uint16_t selector, const SegmentDescriptor& d);

  // The linear memory the program's segments reach, in ascending order, overlaps merged.
  std::vector<LinearRange> reach() const;

 private:
  // Writes an entry in the processor's format; what the table keeps of it.
  SegmentDescriptor store(std::size_t index, SegmentDescriptor d, unsigned privilege);
  static std::optional<std::size_t> index_of(std::uint16_t selector);

  PageMemory bytes_;
  std::vector<std::optional<SegmentDescriptor>> entries_;
};

}  // namespace vpc
