#include "platform/vpc/host/descriptor_table.h"

#include <algorithm>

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
  // Above 1 MiB the limit counts pages; the host keeps such limits page-granular.
  const bool pages = d.limit > kByteGranularMax;
  const std::uint32_t limit = pages ? d.limit >> 12 : d.limit;
  // The privilege, a code or data segment, accessed set so the processor never writes the
  // table (the program may not).
  const std::uint8_t access = static_cast<std::uint8_t>(
      (d.present ? 0x80 : 0) | privilege << 5 | 0x10 | (d.code ? 0x08 : 0) |
      (d.conforming_or_down ? 0x04 : 0) | (d.readable_or_writable ? 0x02 : 0) | 0x01);
  const std::uint8_t flags = static_cast<std::uint8_t>(
      (pages ? 0x80 : 0) | (d.big ? 0x40 : 0) | (d.available ? 0x10 : 0) | ((limit >> 16) & 0x0F));
  const std::uint8_t encoded[8] = {static_cast<std::uint8_t>(limit),
                                   static_cast<std::uint8_t>(limit >> 8),
                                   static_cast<std::uint8_t>(d.base),
                                   static_cast<std::uint8_t>(d.base >> 8),
                                   static_cast<std::uint8_t>(d.base >> 16),
                                   access,
                                   flags,
                                   static_cast<std::uint8_t>(d.base >> 24)};
  std::transform(std::begin(encoded), std::end(encoded), bytes_.begin() + index * 8,
                 [](std::uint8_t b) { return std::byte{b}; });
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
