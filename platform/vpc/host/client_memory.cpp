/*
 * Keeps the processor's mappings in step with the parts of the client's backings that its segments
 * reach. The list of backings says what exists; apply cuts it down to the reachable pages,
 * compares that with what it mapped last time and passes on the difference. Removing a backing
 * therefore changes the processor's view only at the next apply, while bytes looks in the backings
 * themselves, mapped or not.
 */
#include "platform/vpc/host/client_memory.h"

#include <algorithm>

namespace vpc {
namespace {

constexpr std::uint64_t kPage = Engine::kPageSize;

}  // namespace

// Goes straight to the processor, not writable, and is recorded in neither list: apply never
// unmaps it and bytes does not find it.
void ClientMemory::add_system(std::uint32_t linear, std::span<std::byte> memory) {
  cpu_.map(linear, memory, false);
}

void ClientMemory::remove(std::uint32_t linear, std::uint32_t size) {
  // Only backings wholly inside the range go; one that straddles an edge stays.
  std::erase_if(backings_, [&](const Backing& b) {
    return b.linear >= linear &&
           std::uint64_t{b.linear} + b.memory.size() <= std::uint64_t{linear} + size;
  });
}

void ClientMemory::apply(const std::vector<LinearRange>& reach) {
  // Whole pages: a segment that reaches into a page reaches all of it here. Ranges that share
  // a page become one.
  struct Pages {
    std::uint64_t first, end;
  };
  std::vector<Pages> pages;
  for (const LinearRange& r : reach) {
    // The last address is inclusive, hence the + 1: with 4096-byte pages, 0x1234 to 0x2000 becomes
    // 0x1000 to 0x3000. In 64 bits the end can be 0x100000000.
    const Pages p{std::uint64_t{r.first} / kPage * kPage,
                  (std::uint64_t{r.last} / kPage + 1) * kPage};
    // Only the latest entry is compared, so the ranges must come in ascending order.
    if (!pages.empty() && p.first <= pages.back().end) {
      pages.back().end = std::max(pages.back().end, p.end);
    } else {
      pages.push_back(p);
    }
  }
  std::vector<Piece> wanted;
  for (const Backing& b : backings_) {
    const std::uint64_t b_first = b.linear;
    const std::uint64_t b_end = b_first + b.memory.size();
    for (const Pages& p : pages) {
      const std::uint64_t first = std::max(b_first, p.first);
      const std::uint64_t end = std::min(b_end, p.end);
      if (first >= end) continue;
      wanted.push_back({static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(end - first),
                        b.memory.data() + (first - b_first), b.writable, b.watched});
    }
  }
  // Only what changed: a mapping costs what it maps, and the processor keeps its translations
  // of the rest.
  const auto in = [](const std::vector<Piece>& pieces, const Piece& p) {
    return std::find(pieces.begin(), pieces.end(), p) != pieces.end();
  };
  // Unmapping comes first: a piece that changed size or backing may overlap its old self, and a
  // later unmap would take away the new mapping.
  for (const Piece& p : mapped_) {
    if (!in(wanted, p)) cpu_.unmap(p.linear, p.size);
  }
  for (const Piece& p : wanted) {
    if (in(mapped_, p)) continue;
    // A watched piece is announced by address and size alone; the processor is not handed its
    // memory here.
    if (p.watched) {
      cpu_.map_watched(p.linear, p.size);
    } else {
      cpu_.map(p.linear, std::span(p.memory, p.size), p.writable);
    }
  }
  mapped_ = std::move(wanted);
}

std::span<std::byte> ClientMemory::bytes(std::uint32_t linear, std::uint32_t size) {
  const std::uint64_t end = std::uint64_t{linear} + size;
  for (const Backing& b : backings_) {
    // One backing must hold the whole range: a range across two adjacent ones yields an empty
    // span.
    if (linear >= b.linear && end <= std::uint64_t{b.linear} + b.memory.size()) {
      return b.memory.subspan(linear - b.linear, size);
    }
  }
  return {};
}

}  // namespace vpc
