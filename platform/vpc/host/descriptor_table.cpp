/*
 * Keeps one segment table in two forms: bytes_ in the processor's encoding and entries_ as decoded
 * descriptors for the host's lookups. store() encodes a descriptor and returns it as adjusted, and
 * callers put that result in entries_ so both forms agree. The host's two entries exist in bytes_
 * alone, so find(), set(), free() and reach() do not see them. Changes here do not touch loaded
 * segment registers or mapped pages; the caller refreshes those from reach().
 */
#include "platform/vpc/host/descriptor_table.h"

#include <algorithm>

namespace vpc {
namespace {

constexpr unsigned kProgramPrivilege = 3;
constexpr std::uint32_t kByteGranularMax = 0xFFFFF;

}  // namespace

DescriptorTable::DescriptorTable() : bytes_(kEntries * 8), entries_(kEntries) {
  store(kHostCode / 8, code(0, 0xFFFFFFFF), 0);
  store(kHostData / 8, data(0, 0xFFFFFFFF, true), 0);
}

SegmentDescriptor DescriptorTable::store(std::size_t index, SegmentDescriptor d,
                                         unsigned privilege) {
  d.pages = d.limit > kByteGranularMax;
  d.type |= SegmentDescriptor::kAccessed;
  d.dpl = static_cast<std::uint8_t>(privilege);
  std::ranges::copy(d.encode(), bytes_.begin() + index * 8);
  return d;
}

std::optional<std::size_t> DescriptorTable::index_of(std::uint16_t selector) {
  // Table indicator clear (this table), requested privilege the program's.
  if ((selector & 7) != kProgramPrivilege) return std::nullopt;
  // The program's first entry is selector 1Bh (3 << 3 | 3), the last 1FFBh (1023 << 3 | 3).
  const std::size_t index = selector >> 3;
  if (index < kFirstProgramEntry || index >= kEntries) return std::nullopt;
  return index;
}

std::optional<std::uint16_t> DescriptorTable::allocate(std::uint16_t count) {
  if (count == 0) return std::nullopt;
  std::size_t run = 0;
  for (std::size_t i = kFirstProgramEntry; i < kEntries; ++i) {
    // run counts the free entries ending at i. With entry 3 taken and count 2, it reaches 2 at i =
    // 5, so first is 4 and the selector is 23h.
    run = entries_[i] ? 0 : run + 1;
    if (run == count) {
      const std::size_t first = i + 1 - count;
      for (std::size_t j = first; j <= i; ++j) {
        entries_[j] = store(j, data(0, 0, true), kProgramPrivilege);
      }
      return static_cast<std::uint16_t>(first << 3 | kProgramPrivilege);
    }
  }
  return std::nullopt;
}

std::optional<std::uint16_t> DescriptorTable::allocate(const SegmentDescriptor& d) {
  const auto selector = allocate(std::uint16_t{1});
  if (selector) set(*selector, d);
  return selector;
}

bool DescriptorTable::free(std::uint16_t selector) {
  const auto index = index_of(selector);
  if (!index || !entries_[*index]) return false;
  entries_[*index].reset();
  std::fill_n(bytes_.begin() + *index * 8, 8, std::byte{0});
  return true;
}

const SegmentDescriptor* DescriptorTable::find(std::uint16_t selector) const {
  const auto index = index_of(selector);
  if (!index || !entries_[*index]) return nullptr;
  return &*entries_[*index];
}

bool DescriptorTable::set(std::uint16_t selector, const SegmentDescriptor& d) {
  const auto index = index_of(selector);
  if (!index || !entries_[*index]) return false;
  entries_[*index] = store(*index, d, kProgramPrivilege);
  return true;
}

std::vector<LinearRange> DescriptorTable::reach() const {
  std::vector<LinearRange> ranges;
  for (const auto& e : entries_) {
    if (!e) continue;
    // Expand-up: offsets 0 to the limit. Expand-down data: those above the limit, to 64 KiB or
    // 4 GiB by the B bit (none where the limit is already the top).
    std::uint32_t first_offset = 0, last_offset = e->limit;
    // A 16-bit expand-down segment with limit FFFh reaches offsets 1000h to FFFFh.
    if (e->data() && (e->type & SegmentDescriptor::kExpandDown) != 0) {
      const std::uint32_t top = e->big ? 0xFFFFFFFF : 0xFFFF;
      if (e->limit >= top) continue;
      first_offset = e->limit + 1;
      last_offset = top;
    }
    constexpr std::uint64_t k4GiB = 0x100000000ull;
    // 64-bit sums keep the carry past 4 GiB. Base FFFFF000h with limit 1FFFh ends at 100000FFFh
    // and becomes two ranges, FFFFF000h to FFFFFFFFh and 0 to FFFh.
    std::uint64_t first = std::uint64_t{e->base} + first_offset;
    std::uint64_t last = std::uint64_t{e->base} + last_offset;
    if (first >= k4GiB) {  // offsets wrap around 4 GiB
      first -= k4GiB;
      last -= k4GiB;
    }
    if (last < k4GiB) {
      ranges.push_back({static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last)});
    } else {
      ranges.push_back({static_cast<std::uint32_t>(first), 0xFFFFFFFF});
      ranges.push_back({0, static_cast<std::uint32_t>(last - k4GiB)});
    }
  }
  std::sort(ranges.begin(), ranges.end(),
            [](const LinearRange& a, const LinearRange& b) { return a.first < b.first; });
  std::vector<LinearRange> merged;
  for (const LinearRange& r : ranges) {
    // Adjacent ranges merge as well as overlapping ones. The test for FFFFFFFFh comes first
    // because adding 1 to it would wrap to 0. Looking only at the last merged range is enough
    // because the ranges are sorted by first.
    if (!merged.empty() &&
        (merged.back().last == 0xFFFFFFFF || r.first <= merged.back().last + 1)) {
      merged.back().last = std::max(merged.back().last, r.last);
    } else {
      merged.push_back(r);
    }
  }
  return merged;
}

}  // namespace vpc
