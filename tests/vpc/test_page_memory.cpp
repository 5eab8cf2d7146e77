#include "platform/vpc/bus/page_memory.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

bool all_zero(const vpc::PageMemory& memory) {
  return std::all_of(memory.begin(), memory.end(), [](std::byte b) { return b == std::byte{0}; });
}

// A mode set clears video memory by handing its pages back: what was written reads as zeros
// again, at the same address (a processor engine may have it mapped), a last partial page too.
TEST(PageMemory, ClearingZeroesEveryByteInPlace) {
  for (const std::size_t size : {std::size_t{1}, std::size_t{0x1000}, std::size_t{0x3011}}) {
    vpc::PageMemory memory(size);
    std::fill(memory.begin(), memory.end(), std::byte{0xA5});
    const std::byte* const before = memory.data();
    memory.clear();
    EXPECT_EQ(memory.data(), before) << size;
    EXPECT_TRUE(all_zero(memory)) << size;
    memory[size - 1] = std::byte{1};  // and usable again
    EXPECT_EQ(memory[size - 1], std::byte{1});
  }
  vpc::PageMemory empty;
  empty.clear();
  EXPECT_EQ(empty.size(), 0u);
}

}  // namespace
