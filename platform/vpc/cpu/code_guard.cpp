#include "platform/vpc/cpu/code_guard.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/vpc/cpu/engine_quirks.h"
#include "platform/vpc/cpu/x86_instructions.h"

namespace vpc {
namespace {

using x86::far_through_register;
using x86::is_prefix;
using x86::kMostPrefixes;

}  // namespace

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

std::optional<std::uint8_t> CodeGuard::byte_at(std::uint64_t address,
                                               const Overlay& overlay) const {
  if (address >= overlay.address && address - overlay.address < overlay.size) {
    return static_cast<std::uint8_t>(overlay.value >> (8 * (address - overlay.address)));
  }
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

bool CodeGuard::untranslatable_at(std::uint64_t address, const Overlay& overlay) const {
  for (unsigned i = 0; i <= kMostPrefixes; ++i) {
    const auto b = byte_at(address + i, overlay);
    if (!b) return false;
    if (is_prefix(*b)) continue;
    if (*b != 0xFF) return false;
    const auto modrm = byte_at(address + i + 1, overlay);
    return modrm && far_through_register(*modrm);
  }
  return false;
}

void CodeGuard::scan() {
  exits_.clear();
  const Overlay none;
  for (const Range& r : ranges_) {
    const std::byte* const end = r.memory + (r.end - r.first);
    for (const std::byte* p = r.memory; p < end;) {
      const auto* ff = static_cast<const std::byte*>(std::memchr(p, 0xFF, end - p));
      if (ff == nullptr) break;
      p = ff + 1;
      const std::uint64_t at = r.first + (ff - r.memory);
      const auto modrm = byte_at(at + 1, none);
      if (!modrm || !far_through_register(*modrm)) continue;
      // It starts here, and at each prefix before it.
      exits_.insert(at);
      for (unsigned i = 1; i <= kMostPrefixes && at >= i; ++i) {
        const auto b = byte_at(at - i, none);
        if (!b || !is_prefix(*b)) break;
        exits_.insert(at - i);
      }
    }
  }
  publish();
}

void CodeGuard::rescan(std::uint64_t first, std::uint64_t end, const Overlay& overlay) {
  bool change = false;
  for (std::uint64_t a = first; a < end; ++a) {
    const bool untranslatable = untranslatable_at(a, overlay);
    if (untranslatable != exits_.contains(a)) {
      change = true;
      if (untranslatable) {
        exits_.insert(a);
      } else {
        exits_.erase(a);
      }
    }
  }
  if (change) publish();
}

void CodeGuard::written(std::uint64_t address, unsigned size, std::uint64_t value) {
  // The emulator hands the hook stores of at most 8 bytes (wider ones in pieces).
  size = std::min(size, 8u);
  // Only instructions that hold a written byte can change: those starting up to 14 bytes
  // before the write. One becomes such an instruction only where the write puts its FF, or
  // its ModRM after an FF; written prefixes only lengthen one that starts right after the
  // write, an exit already. One stops being one only where it was an exit. Most writes do
  // neither: the cheap tests first.
  const std::uint64_t first = address >= kMostPrefixes + 1 ? address - kMostPrefixes - 1 : 0;
  const std::uint64_t end = address + size;
  const Overlay overlay{address, size, value};
  bool may_matter = false;
  for (unsigned i = 0; i < size && !may_matter; ++i) {
    const auto b = static_cast<std::uint8_t>(value >> (8 * i));
    may_matter = b == 0xFF || (far_through_register(b) && address + i > 0 &&
                               byte_at(address + i - 1, overlay) == 0xFF);
  }
  if (!may_matter && !exits_.empty()) {
    may_matter = exits_.lower_bound(first) != exits_.upper_bound(end);
  }
  if (may_matter) rescan(first, end, overlay);
}

void CodeGuard::changed(std::uint64_t first, std::uint64_t end) {
  rescan(first >= kMostPrefixes + 1 ? first - kMostPrefixes - 1 : 0, end, Overlay{});
}

bool CodeGuard::fetching(std::uint64_t address, bool iret) {
  const Overlay none;
  const auto b = byte_at(address, none);
  if (!b) return true;
  std::uint64_t opcode = address;
  if (iret && *b == x86::kIret) {
    opcode = address;
  } else if (far_through_register(*b) && address > 0 && byte_at(address - 1, none) == 0xFF) {
    opcode = address - 1;
  } else {
    return true;
  }
  // It starts at its opcode, or at any prefix before it.
  bool added = exits_.insert(opcode).second;
  for (unsigned i = 1; i <= kMostPrefixes && opcode >= i; ++i) {
    const auto p = byte_at(opcode - i, none);
    if (!p || !is_prefix(*p)) break;
    added = exits_.insert(opcode - i).second || added;
  }
  // All of them exits already: the byte is not what it seemed, or the translation would
  // have stopped before it.
  if (added) publish();
  return !added;
}

void CodeGuard::forget(std::uint64_t address) {
  if (exits_.erase(address) != 0) publish();
}

void CodeGuard::restore(std::uint64_t address) {
  if (exits_.insert(address).second) publish();
}

void CodeGuard::publish() {
  // Called from the emulator's hooks too; it fails only where exits are not enabled, which the
  // constructor made sure of.
  std::vector<std::uint64_t> exits(exits_.begin(), exits_.end());
  uc_ctl_set_exits(uc_, exits.data(), exits.size());
}

}  // namespace vpc
