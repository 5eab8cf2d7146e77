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

namespace vpc {

struct Descriptor {
  std::uint32_t base = 0;
  std::uint32_t limit = 0;  // the last offset inside the segment
  bool code = false;        // execute/read; else read/write data
  bool big = true;          // 32-bit code, 32-bit stack
  // What DPMI 0009h sets beside those: the present bit, the type's two low bits (conforming
  // code or expand-down data; readable code or writable data) and the available bit.
  bool present = true;
  bool conforming_or_down = false;
  bool readable_or_writable = true;
  bool available = false;
};

// A linear range [first, last], inclusive, so that a 4 GiB segment is one range.
struct LinearRange {
  std::uint32_t first;
  std::uint32_t last;
};

class DescriptorTable {
 public:
  static constexpr std::size_t kEntries = 1024;
  static constexpr std::uint16_t kHostCode = 0x08;  // ring 0, base 0, 4 GiB
  static constexpr std::uint16_t kHostData = 0x10;
  static constexpr std::uint16_t kFirstProgramEntry = 3;

  DescriptorTable();

  // The table as the processor reads it.
  std::span<std::byte> bytes() { return bytes_; }

  // count consecutive data descriptors, base 0 and limit 0; the first selector, or nullopt
  // when the table has no such run free.
  std::optional<std::uint16_t> allocate(std::uint16_t count);
  std::optional<std::uint16_t> allocate(const Descriptor& d);
  bool free(std::uint16_t selector);
  // The program's descriptor behind a selector (ring 3, in the table, allocated).
  const Descriptor* find(std::uint16_t selector) const;
  bool set(std::uint16_t selector, const Descriptor& d);

  // The linear memory the program's segments reach, in ascending order, overlaps merged.
  std::vector<LinearRange> reach() const;

 private:
  void encode(std::size_t index, const Descriptor& d, unsigned privilege);
  static std::optional<std::size_t> index_of(std::uint16_t selector);

  PageMemory bytes_;
  std::vector<std::optional<Descriptor>> entries_;
};

}  // namespace vpc
