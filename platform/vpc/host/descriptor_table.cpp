#include "platform/vpc/host/descriptor_table.h"

#include <algorithm>

#include "platform/vpc/cpu/segment_descriptor.h"

namespace vpc {
namespace {

constexpr unsigned kProgramPrivilege = 3;
constexpr std::uint32_t kByteGranularMax = 0xFFFFF;

}  // namespace

DescriptorTable::DescriptorTable() : bytes_(kEntries * 8), entries_(kEntries) {
  const Descriptor flat_code{0, 0xFFFFFFFF, true, true};
  const Descriptor flat_data{0, 0xFFFFFFFF, false, true};
  encode(kHostCode / 8, flat_code, 0);
  encode(kHostData / 8, flat_data, 0);
}

void DescriptorTable::encode(std::size_t index, const Descriptor& d, unsigned privilege) {
  // Above 1 MiB the limit counts pages; the host keeps such limits page-granular. Accessed is
  // set so the processor never writes the table (the program may not).
  const std::uint8_t type = static_cast<std::uint8_t>(
      SegmentDescriptor::kAccessed | (d.code ? SegmentDescriptor::kCode : 0) |
      (d.conforming_or_down ? SegmentDescriptor::kConforming : 0) |  // expand-down for data
      (d.readable_or_writable ? SegmentDescriptor::kReadable : 0));
  const SegmentDescriptor segment{.base = d.base,
                                  .limit = d.limit,
                                  .pages = d.limit > kByteGranularMax,
                                  .type = type,
                                  .dpl = static_cast<std::uint8_t>(privilege),
                                  .present = d.present,
                                  .big = d.big,
                                  .available = d.available};
  std::ranges::copy(segment.encode(), bytes_.begin() + index * 8);
}

std::optional<std::size_t> DescriptorTable::index_of(std::uint16_t selector) {
  // Table indicator clear (this table), requested privilege the program's.
  if ((selector & 7) != kProgramPrivilege) return std::nullopt;
  const std::size_t index = selector >> 3;
  if (index < kFirstProgramEntry || index >= kEntries) return std::nullopt;
  return index;
}

std::optional<std::uint16_t> DescriptorTable::allocate(std::uint16_t count) {
  if (count == 0) return std::nullopt;
  std::size_t run = 0;
  for (std::size_t i = kFirstProgramEntry; i < kEntries; ++i) {
    run = entries_[i] ? 0 : run + 1;
    if (run == count) {
      const std::size_t first = i + 1 - count;
      for (std::size_t j = first; j <= i; ++j) {
        entries_[j] = Descriptor{0, 0, false, true};
        encode(j, *entries_[j], kProgramPrivilege);
      }
      return static_cast<std::uint16_t>(first << 3 | kProgramPrivilege);
    }
  }
  return std::nullopt;
}

std::optional<std::uint16_t> DescriptorTable::allocate(const Descriptor& d) {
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

const Descriptor* DescriptorTable::find(std::uint16_t selector) const {
  const auto index = index_of(selector);
  if (!index || !entries_[*index]) return nullptr;
  return &*entries_[*index];
}

bool DescriptorTable::set(std::uint16_t selector, const Descriptor& d) {
  const auto index = index_of(selector);
  if (!index || !entries_[*index]) return false;
  entries_[*index] = d;
  encode(*index, d, kProgramPrivilege);
  return true;
}

std::vector<LinearRange> DescriptorTable::reach() const {
  std::vector<LinearRange> ranges;
  for (const auto& e : entries_) {
    if (!e) continue;
    const std::uint64_t end = std::uint64_t{e->base} + e->limit;
    if (end <= 0xFFFFFFFF) {
      ranges.push_back({e->base, static_cast<std::uint32_t>(end)});
    } else {  // offsets wrap around 4 GiB
      ranges.push_back({e->base, 0xFFFFFFFF});
      ranges.push_back({0, static_cast<std::uint32_t>(end - 0x100000000ull)});
    }
  }
  std::sort(ranges.begin(), ranges.end(),
            [](const LinearRange& a, const LinearRange& b) { return a.first < b.first; });
  std::vector<LinearRange> merged;
  for (const LinearRange& r : ranges) {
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
