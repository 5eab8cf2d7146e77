// Unicorn 2.0.1 aborts the host process when it translates a far JMP or CALL through a
// register (FF /3 or FF /5 with a register operand; its decoder reads an address it never
// computed): a processor raises #UD there. So such instructions are found in the memory code
// can run from before the emulator translates them, and each becomes an exit of the run,
// where the emulator stops as on a HLT without decoding it. Two ways keep the exits right:
// - over memory small enough to scan (real mode): a full scan before each run, and the bytes
//   around each write;
// - over any memory (protected mode): the translator's own fetches. With the memory mapped
//   without execute permission, each byte it fetches reaches fetching() first, once per
//   translation; a translation that reaches such an instruction not yet an exit is stopped
//   there and made again, now stopping at it. An exit whose bytes have changed since is
//   forgotten where the run stops at it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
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
  // Finds every such instruction in the ranges (the machine may have written them anywhere).
  void scan();
  // The processor is about to write size bytes of value (little-endian) at address.
  void written(std::uint64_t address, unsigned size, std::uint64_t value);
  // The bytes at [first, end) changed without a processor write.
  void changed(std::uint64_t first, std::uint64_t end);
  // Whether a run that stopped at this linear address stopped at such an instruction.
  bool stops_at(std::uint64_t address) const { return exits_.contains(address); }

  // The translator fetches the one byte at address (an opcode, a ModRM or an 8-bit
  // immediate). False when that byte may be the ModRM of such an instruction (or, with iret,
  // the opcode of an IRET) not all of whose possible starts were exits: they are now, and the
  // translation is to be stopped and made again.
  bool fetching(std::uint64_t address, bool iret);
  // An exit the run stopped at that no longer holds what made it one.
  void forget(std::uint64_t address);
  // Makes address an exit again (after running its instruction once without it).
  void restore(std::uint64_t address);
  // Hands the exits to the emulator again (after a caller set others for a while).
  void publish();

 private:
  struct Overlay {
    std::uint64_t address = 0;
    unsigned size = 0;
    std::uint64_t value = 0;
  };
  std::optional<std::uint8_t> byte_at(std::uint64_t address, const Overlay& overlay) const;
  bool untranslatable_at(std::uint64_t address, const Overlay& overlay) const;
  void rescan(std::uint64_t first, std::uint64_t end, const Overlay& overlay);

  uc_struct* uc_;
  std::vector<Range> ranges_;           // ascending, none overlapping
  mutable std::size_t last_range_ = 0;  // where byte_at() found the last byte
  std::set<std::uint64_t> exits_;
};

}  // namespace vpc
