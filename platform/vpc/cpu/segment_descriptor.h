// A code or data segment's descriptor as the processor keeps it in a descriptor table: its
// fields, its 8 bytes, and the checks the processor makes before it loads one into a segment
// register, with the fault it raises where one fails.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/vpc/cpu/x86_instructions.h"

namespace vpc {

struct SegmentDescriptor {
  // The type field's bits (bit 3 code; data: 1 writable, 2 expand-down; code: 1 readable,
  // 2 conforming; bit 0 accessed, either kind).
  static constexpr std::uint8_t kAccessed = 0x1;
  static constexpr std::uint8_t kWritable = 0x2;
  static constexpr std::uint8_t kReadable = 0x2;
  static constexpr std::uint8_t kExpandDown = 0x4;
  static constexpr std::uint8_t kConforming = 0x4;
  static constexpr std::uint8_t kCode = 0x8;

  std::uint32_t base = 0;
  // The last offset inside the segment (the first one outside for expand-down data), scaled
  // by the granularity: 4 KiB units with their low 12 bits set where pages is set.
  std::uint32_t limit = 0;
  bool pages = false;      // G
  std::uint8_t type = 0;   // four bits
  bool system = false;     // S clear: a gate, TSS or LDT, whose type means something else
  std::uint8_t dpl = 0;    // two bits
  bool present = false;    // P
  bool big = false;        // D/B: 32-bit code, a 32-bit stack pointer
  bool long_mode = false;  // L
  bool available = false;  // AVL

  static constexpr SegmentDescriptor decode(std::span<const std::byte, 8> bytes) {
    const auto b = [&](std::size_t i) { return std::to_integer<std::uint32_t>(bytes[i]); };
    SegmentDescriptor d;
    d.base = b(2) | b(3) << 8 | b(4) << 16 | b(7) << 24;
    d.pages = (b(6) & 0x80) != 0;
    const std::uint32_t limit = b(0) | b(1) << 8 | (b(6) & 0x0F) << 16;
    d.limit = d.pages ? limit << 12 | 0xFFF : limit;
    d.type = static_cast<std::uint8_t>(b(5) & 0x0F);
    d.system = (b(5) & 0x10) == 0;
    d.dpl = static_cast<std::uint8_t>((b(5) >> 5) & 3);
    d.present = (b(5) & 0x80) != 0;
    d.big = (b(6) & 0x40) != 0;
    d.long_mode = (b(6) & 0x20) != 0;
    d.available = (b(6) & 0x10) != 0;
    return d;
  }

  // With pages set, the limit's low 12 bits are not stored: they read back as all ones.
  constexpr std::array<std::byte, 8> encode() const {
    const std::uint32_t limit_field = (pages ? limit >> 12 : limit) & 0xFFFFF;
    const std::uint32_t access =
        (present ? 0x80u : 0) | (dpl & 3u) << 5 | (system ? 0 : 0x10u) | (type & 0x0Fu);
    const std::uint32_t flags = (pages ? 0x80u : 0) | (big ? 0x40u : 0) | (long_mode ? 0x20u : 0) |
                                (available ? 0x10u : 0) | limit_field >> 16;
    const auto byte = [](std::uint32_t v) { return static_cast<std::byte>(v & 0xFF); };
    return {byte(limit_field), byte(limit_field >> 8), byte(base),  byte(base >> 8),
            byte(base >> 16),  byte(access),           byte(flags), byte(base >> 24)};
  }

  constexpr bool code() const { return !system && (type & kCode) != 0; }
  constexpr bool data() const { return !system && (type & kCode) == 0; }
  constexpr bool conforming() const { return code() && (type & kConforming) != 0; }
  // Data is always readable; code only with its readable bit.
  constexpr bool readable() const { return data() || (code() && (type & kReadable) != 0); }
  constexpr bool writable() const { return data() && (type & kWritable) != 0; }

  friend constexpr bool operator==(const SegmentDescriptor&, const SegmentDescriptor&) = default;
};

enum class SegmentRegister : std::uint8_t { cs, ss, ds, es, fs, gs };

// What the processor raises where it refuses to load a selector.
struct SegmentFault {
  std::uint32_t vector;  // x86::kGeneralProtection, kStackFault or kSegmentNotPresent
  std::uint16_t error_code;
  friend constexpr bool operator==(const SegmentFault&, const SegmentFault&) = default;
};

// Index 0 of the global table: loadable into DS, ES, FS and GS (which then fault on use),
// never into CS or SS. Index 0 of a local table is not null.
constexpr bool is_null_selector(std::uint16_t selector) { return (selector & 0xFFFC) == 0; }

// The fault loading `selector` into `r` at privilege `cpl` raises, or nullopt where the
// processor loads it. `descriptor` is what the selector selects, nullopt where it selects
// nothing (past the table's limit, or a local table the machine has none of). SS, DS, ES, FS
// and GS are checked as MOV and POP load them; CS as a far JMP or CALL straight to a code
// segment does (no gate, no change of privilege), which at RPL = CPL is also what IRET and a
// far RET check. Each fault's error code is the selector without its RPL, 0 for a null one.
constexpr std::optional<SegmentFault> load_fault(
    SegmentRegister r, std::uint16_t selector, unsigned cpl,
    const std::optional<SegmentDescriptor>& descriptor) {
  const SegmentFault protection{x86::kGeneralProtection,
                                static_cast<std::uint16_t>(selector & 0xFFFC)};
  if (is_null_selector(selector)) {
    if (r == SegmentRegister::cs || r == SegmentRegister::ss) {
      return SegmentFault{x86::kGeneralProtection, 0};
    }
    return std::nullopt;
  }
  if (!descriptor) return protection;
  const SegmentDescriptor& d = *descriptor;
  const unsigned rpl = selector & 3u;
  switch (r) {
    case SegmentRegister::cs:
      if (!d.code()) return protection;
      if (d.conforming() ? d.dpl > cpl : (rpl > cpl || d.dpl != cpl)) return protection;
      if (!d.present) return SegmentFault{x86::kSegmentNotPresent, protection.error_code};
      return std::nullopt;
    case SegmentRegister::ss:
      if (rpl != cpl || !d.writable() || d.dpl != cpl) return protection;
      if (!d.present) return SegmentFault{x86::kStackFault, protection.error_code};
      return std::nullopt;
    default:
      if (!d.readable()) return protection;
      if (!d.conforming() && (rpl > d.dpl || cpl > d.dpl)) return protection;
      if (!d.present) return SegmentFault{x86::kSegmentNotPresent, protection.error_code};
      return std::nullopt;
  }
}

// Where in a global table of `limit` (the last byte's offset, as GDTR holds it) the selector's
// 8 bytes are, or nullopt where it selects the local table or reaches past the limit.
constexpr std::optional<std::uint32_t> global_table_offset(std::uint16_t selector,
                                                           std::uint32_t limit) {
  const std::uint32_t offset = selector & ~7u;
  if ((selector & 4) != 0 || offset + 7 > limit) return std::nullopt;
  return offset;
}

}  // namespace vpc
