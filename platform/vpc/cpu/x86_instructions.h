// What both processor engines need to know of x86 encodings and exception numbers, once.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vpc::x86 {

// Segment overrides, operand and address size, LOCK, REPNE and REP.
constexpr bool is_prefix(std::uint8_t b) {
  return b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || b == 0x64 || b == 0x65 || b == 0x66 ||
         b == 0x67 || b == 0xF0 || b == 0xF2 || b == 0xF3;
}

// An instruction is at most 15 bytes: past 13 prefixes the processor faults before the ModRM.
constexpr unsigned kMostPrefixes = 13;
constexpr unsigned kLongestInstruction = 15;

constexpr std::uint8_t kInt = 0xCD;
constexpr std::uint8_t kInt3 = 0xCC;
constexpr std::uint8_t kInto = 0xCE;
constexpr std::uint8_t kHlt = 0xF4;
constexpr std::uint8_t kIret = 0xCF;

enum Exception : std::uint32_t {
  kDivideError = 0,
  kInvalidOpcode = 6,
  kSegmentNotPresent = 11,
  kStackFault = 12,
  kGeneralProtection = 13,
};

// "divide error"; with_mnemonic: "divide error (#DE)"; a vector without a name is
// "exception 20h" ("processor exception 20h" with_mnemonic).
std::string exception_name(std::uint32_t vector, bool with_mnemonic = false);

}  // namespace vpc::x86
