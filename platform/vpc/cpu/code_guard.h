// The protected-mode processor stops at every IRET (engine quirk 10: the emulator would enter
// virtual-8086 mode where a processor ignores VM) and every INT n (the emulator reports INT n
// and an exception under the same vector numbers; a stop before the instruction is the fact
// that tells them apart). Both are found by the translator's own fetches: with the program's memory
// mapped for fetches without execute permission, each byte the translator fetches reaches
// fetching() first, once per translation. A translation that reaches such a byte not yet an exit is
// stopped there and made again, now stopping at it, as the emulator stops at an exit as on a HLT
// without decoding it. An exit whose bytes have changed since is forgotten where the run stops at
// it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

struct uc_struct;

namespace vpc {

class CodeGuard {
 public:
  struct Range {
    std::uint64_t first, end;
    const std::byte* memory;  // at first
  };

  explicit CodeGuard(uc_struct* uc);

  // The memory code runs from; outside it nothing is translated.
  void set_ranges(std::vector<Range> ranges);
  // Whether a run that stopped at this linear address (CS's base and EIP added, wrapping at
  // 4 GiB or not) stopped at an exit.
  bool stops_at(std::uint64_t address) const { return exits_.contains(address & kLinear); }

  // The translator fetches the one byte at address (an opcode, a ModRM or an 8-bit
  // immediate). False when that byte may be the opcode of an IRET or INT n not all of whose
  // possible starts were exits: they are now, and the translation is to be stopped and made
  // again. The emulator stops at an exit only where an instruction starts.
  bool fetching(std::uint64_t address);
  // An exit the run stopped at that no longer holds what made it one.
  void forget(std::uint64_t address);
  // Makes address an exit again (after running its instruction once without it).
  void restore(std::uint64_t address);

 private:
  std::optional<std::uint8_t> byte_at(std::uint64_t address) const;
  void publish();

  uc_struct* uc_;
  std::vector<Range> ranges_;           // ascending, none overlapping
  mutable std::size_t last_range_ = 0;  // where byte_at() found the last byte
  static constexpr std::uint64_t kLinear = 0xFFFFFFFF;
  std::set<std::uint64_t> exits_;  // linear addresses
};

}  // namespace vpc
