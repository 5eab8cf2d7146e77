#include "platform/vpc/cpu/code_guard.h"

#include <unicorn/unicorn.h>

#include <algorithm>

#include "platform/vpc/cpu/engine_quirks.h"
#include "platform/vpc/cpu/x86_instructions.h"

namespace vpc {

CodeGuard::CodeGuard(uc_struct* uc) : uc_(uc) {
  check_engine(uc_ctl_exits_enable(uc_), "enabling exits");
  publish();
}

void CodeGuard::set_ranges(std::vector<Range> ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const Range& a, const Range& b) { return a.first < b.first; });
  ranges_ = std::move(ranges);
  last_range_ = 0;
}

std::optional<std::uint8_t> CodeGuard::byte_at(std::uint64_t address) const {
  // Most lookups fall in the range of the one before.
  if (last_range_ < ranges_.size()) {
    const Range& r = ranges_[last_range_];
    if (address >= r.first && address < r.end) {
      return static_cast<std::uint8_t>(r.memory[address - r.first]);
    }
  }
  const auto after = std::upper_bound(ranges_.begin(), ranges_.end(), address,
                                      [](std::uint64_t a, const Range& r) { return a < r.first; });
  if (after == ranges_.begin()) return std::nullopt;
  const Range& r = *(after - 1);
  if (address >= r.end) return std::nullopt;
  last_range_ = static_cast<std::size_t>(after - 1 - ranges_.begin());
  return static_cast<std::uint8_t>(r.memory[address - r.first]);
}

bool CodeGuard::fetching(std::uint64_t address) {
  const auto b = byte_at(address);
  if (b != x86::kIret && b != x86::kInt) return true;
  // It starts at its opcode, or at any prefix before it.
  bool added = exits_.insert(address).second;
  for (unsigned i = 1; i <= x86::kMostPrefixes && address >= i; ++i) {
    const auto p = byte_at(address - i);
    if (!p || !x86::is_prefix(*p)) break;
    added = exits_.insert(address - i).second || added;
  }
  // All of them exits already: the byte is not what it seemed, or the translation would
  // have stopped before it.
  if (added) publish();
  return !added;
}

void CodeGuard::forget(std::uint64_t address) {
  if (exits_.erase(address & kLinear) != 0) publish();
}

void CodeGuard::restore(std::uint64_t address) {
  if (exits_.insert(address & kLinear).second) publish();
}

void CodeGuard::publish() {
  // Called from the emulator's hooks too; it fails only where exits are not enabled, which the
  // constructor made sure of. The emulator compares them with CS's base and EIP added without
  // the wrap at 4 GiB (engine quirk 9): each is there too.
  std::vector<std::uint64_t> exits;
  exits.reserve(2 * exits_.size());
  for (const std::uint64_t e : exits_) {
    exits.push_back(e);
    exits.push_back(e + kLinear + 1);
  }
  uc_ctl_set_exits(uc_, exits.data(), exits.size());
}

}  // namespace vpc
