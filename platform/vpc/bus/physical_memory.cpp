/*
 * Lays device regions over conventional memory, hands out the bytes behind an address range, and
 * tells listeners when that layout changes. The steps of a Change edit the region list at once and
 * note the ranges they affect; commit() merges these ranges, has pieces() work out what answers
 * there now, and passes that to the listeners. A new listener gets its first layout from pieces()
 * too. Accesses go through span() and locate(), which search the list afresh, so they see a step
 * even before its commit().
 */
#include "platform/vpc/bus/physical_memory.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/vpc/base/fault.h"
#include "platform/vpc/base/format.h"

namespace vpc {

PhysicalMemory::PhysicalMemory() : ram_(kConventionalSize) {}

namespace {

constexpr std::uint64_t kAddressSpaceEnd = std::uint64_t{1} << 32;

}  // namespace

void PhysicalMemory::Change::touched(std::uint64_t first, std::uint64_t end) {
  if (first < end) ranges_.push_back({first, std::min(end, kAddressSpaceEnd)});
}

PhysicalMemory::Change& PhysicalMemory::Change::attach(std::string name,
                                                       platform::PhysicalAddress base,
                                                       std::span<std::byte> memory) {
  // Also notes the old region's whole range: if the new memory is shorter, listeners still hear
  // that the tail changed.
  detach(base);
  memory_.regions_.insert(memory_.regions_.begin(), Region{std::move(name), base, memory});
  touched(base, std::uint64_t{base} + memory.size());
  return *this;
}

PhysicalMemory::Change& PhysicalMemory::Change::detach(platform::PhysicalAddress base) {
  std::erase_if(memory_.regions_, [&](const Region& r) {
    if (r.base != base) return false;
    // Noted while the region is still in the list; once erased, its size is gone.
    touched(r.base, std::uint64_t{r.base} + r.memory.size());
    return true;
  });
  return *this;
}

PhysicalMemory::Change& PhysicalMemory::Change::detach_inside(platform::PhysicalAddress base,
                                                              std::uint32_t size) {
  std::erase_if(memory_.regions_, [&](const Region& r) {
    // Testing r.base < base first keeps the subtraction from wrapping, and no base + size is
    // formed that could pass 4 GiB. A region that starts below base stays, even if it reaches into
    // the range.
    if (r.base < base || r.base - base >= size) return false;
    touched(r.base, std::uint64_t{r.base} + r.memory.size());
    return true;
  });
  return *this;
}

void PhysicalMemory::Change::commit() {
  // The ranges as few as they can be: a bank switch's three pieces are one unmap.
  std::sort(ranges_.begin(), ranges_.end(),
            [](const Range& a, const Range& b) { return a.first < b.first; });
  std::vector<Range> merged;
  for (const Range& r : ranges_) {
    // Ranges that only touch are joined too: A0000h-B0000h and B0000h-C0000h become A0000h-C0000h.
    if (!merged.empty() && r.first <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, r.end);
    } else {
      merged.push_back(r);
    }
  }
  // A second commit() without new steps then tells nobody anything.
  ranges_.clear();
  if (merged.empty()) return;
  // What answers in each range now, worked out once for every listener.
  std::vector<std::vector<Piece>> now;
  now.reserve(merged.size());
  for (const Range& r : merged) {
    now.push_back(memory_.pieces(static_cast<platform::PhysicalAddress>(r.first), r.end - r.first));
  }
  // A listener may stop listening while told: each is told from a copy.
  const std::vector<MemoryListener*> listeners = memory_.listeners_;
  for (MemoryListener* listener : listeners) {
    for (std::size_t i = 0; i < merged.size(); ++i) {
      // The whole range goes first, gaps included, so an address where nothing answers any more
      // ends up unmapped.
      listener->unmap(static_cast<platform::PhysicalAddress>(merged[i].first),
                      merged[i].end - merged[i].first);
      for (const Piece& p : now[i]) listener->map(p.base, p.memory, true);
    }
    listener->committed();
  }
}

void PhysicalMemory::tell(MemoryListener& listener, std::uint64_t first, std::uint64_t end) {
  for (const Piece& p : pieces(static_cast<platform::PhysicalAddress>(first), end - first)) {
    listener.map(p.base, p.memory, true);
  }
}

PhysicalMemory::Listening& PhysicalMemory::Listening::operator=(Listening&& other) noexcept {
  if (this == &other) return *this;
  end();
  // Emptying other makes its destructor do nothing; otherwise it would take the listener off the
  // list while this object still stands for it.
  memory_ = std::exchange(other.memory_, nullptr);
  listener_ = std::exchange(other.listener_, nullptr);
  return *this;
}

void PhysicalMemory::Listening::end() {
  if (memory_ == nullptr) return;
  std::erase(memory_->listeners_, listener_);
  memory_ = nullptr;
}

// The list keeps a bare pointer, and the Listening points back here: the listener and this memory
// must both outlive it.
PhysicalMemory::Listening PhysicalMemory::listen(MemoryListener& listener) {
  listeners_.push_back(&listener);
  tell(listener, 0, kAddressSpaceEnd);
  listener.committed();
  return Listening(this, &listener);
}

std::vector<PhysicalMemory::Piece> PhysicalMemory::pieces(platform::PhysicalAddress base,
                                                          std::uint64_t size) {
  const std::uint64_t first = base, end = std::min(first + size, kAddressSpaceEnd);
  std::vector<Piece> devices;
  for (const Region& r : regions_) {
    const std::uint64_t a = std::max<std::uint64_t>(r.base, first);
    const std::uint64_t b = std::min<std::uint64_t>(std::uint64_t{r.base} + r.memory.size(), end);
    if (a < b) {
      devices.push_back(
          {static_cast<platform::PhysicalAddress>(a), r.memory.subspan(a - r.base, b - a)});
    }
  }
  std::sort(devices.begin(), devices.end(),
            [](const Piece& a, const Piece& b) { return a.base < b.base; });
  std::vector<Piece> pieces;
  // The lowest address not yet answered; it moves up past each device piece.
  std::uint64_t at = first;
  const auto ram = [&](std::uint64_t upto) {
    // Past the end of conventional memory a gap yields no piece, which is how callers see that
    // nothing answers there.
    const std::uint64_t ram_end = std::min<std::uint64_t>(upto, ram_.size());
    if (at < ram_end) {
      pieces.push_back({static_cast<platform::PhysicalAddress>(at),
                        std::span<std::byte>(ram_).subspan(at, ram_end - at)});
    }
  };
  for (const Piece& d : devices) {
    const std::uint64_t d_end = std::uint64_t{d.base} + d.memory.size();
    if (d_end <= at) continue;  // shadowed by the piece before
    ram(d.base);
    // With devices at A0000h-B0000h and A8000h-B8000h, at is B0000h when the second comes up:
    // 8000h bytes are skipped and its piece is B0000h-B8000h.
    const std::uint64_t skip = at > d.base ? at - d.base : 0;
    pieces.push_back(
        {static_cast<platform::PhysicalAddress>(d.base + skip), d.memory.subspan(skip)});
    at = d_end;
  }
  ram(end);
  return pieces;
}

std::optional<std::span<std::byte>> PhysicalMemory::locate(platform::PhysicalAddress address,
                                                           std::uint32_t size) {
  if (size == 0) return std::span<std::byte>{};
  // In 64 bits, so a range ending at 4 GiB does not wrap to 0.
  const std::uint64_t end = std::uint64_t{address} + size;
  for (const Region& r : regions_) {
    if (address >= r.base && end <= std::uint64_t{r.base} + r.memory.size()) {
      return r.memory.subspan(address - r.base, size);
    }
  }
  // A range that starts in conventional memory must not run into a device window.
  const bool crosses_device = std::any_of(regions_.begin(), regions_.end(), [&](const Region& r) {
    // Also true for a range that starts inside a device and runs past its end: one span cannot
    // join two memories.
    return address < std::uint64_t{r.base} + r.memory.size() && end > r.base;
  });
  if (end <= ram_.size() && !crosses_device)
    return std::span<std::byte>(ram_).subspan(address, size);
  return std::nullopt;
}

bool PhysicalMemory::mapped(platform::PhysicalAddress address, std::uint32_t size) {
  return locate(address, size).has_value();
}

std::span<std::byte> PhysicalMemory::span(platform::PhysicalAddress address, std::uint32_t size) {
  if (auto memory = locate(address, size)) return *memory;
  // size is at least 1 here, since locate() answers an empty range at any address. The last
  // address is capped for the message: 4 bytes at FFFFFFFEh print as FFFFFFFE-FFFFFFFF.
  const std::uint64_t last = std::uint64_t{address} + size - 1;
  throw Fault("physical memory " + hex(address, 8) + "-" +
              hex(static_cast<std::uint32_t>(std::min<std::uint64_t>(last, 0xFFFFFFFF)), 8) +
              " is not mapped");
}

std::uint16_t PhysicalMemory::read16(platform::PhysicalAddress a) {
  const auto s = span(a, 2);
  return static_cast<std::uint16_t>(std::to_integer<unsigned>(s[0]) |
                                    (std::to_integer<unsigned>(s[1]) << 8));
}

void PhysicalMemory::write16(platform::PhysicalAddress a, std::uint16_t v) {
  // Both bytes are found before either is stored, so a write that faults changes nothing.
  const auto s = span(a, 2);
  s[0] = std::byte(v & 0xFF);
  s[1] = std::byte(v >> 8);
}

}  // namespace vpc
