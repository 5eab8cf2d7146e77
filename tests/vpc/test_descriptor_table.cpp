// The linear memory a program's segments reach, which is all the emulated processor is given
// of it: the processor there checks no limit on an access, so what lies outside every segment
// must be unmapped, and what lies inside mapped.
#include "platform/vpc/host/descriptor_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace vpc {

void PrintTo(const LinearRange& r, std::ostream* out) {
  *out << std::hex << "[" << r.first << ", " << r.last << "]";
}

namespace {

SegmentDescriptor expand_down(std::uint32_t base, std::uint32_t limit, bool big) {
  SegmentDescriptor d = DescriptorTable::data(base, limit, big);
  d.type |= SegmentDescriptor::kExpandDown;
  return d;
}

struct ReachCase {
  const char* name;
  SegmentDescriptor segment;
  std::vector<LinearRange> reach;
};

SegmentDescriptor conforming_code(std::uint32_t base, std::uint32_t limit) {
  SegmentDescriptor d = DescriptorTable::code(base, limit);
  d.type |= SegmentDescriptor::kConforming;  // the bit that makes data expand down
  return d;
}

const ReachCase kReachCases[] = {
    {"expand_up", DescriptorTable::data(0x20000, 0xFFF, true), {{0x20000, 0x20FFF}}},
    {"expand_up_past_4_gib",
     DescriptorTable::data(0xFFFFF000, 0x1FFF, true),
     {{0, 0xFFF}, {0xFFFFF000, 0xFFFFFFFF}}},
    // Offsets above the limit, to 64 KiB for a 16-bit stack, to 4 GiB for a 32-bit one.
    {"expand_down_16_bit", expand_down(0x30000, 0x0FFF, false), {{0x31000, 0x3FFFF}}},
    {"expand_down_32_bit_past_4_gib",
     expand_down(0x800, 0xFFFFEFFF, true),
     {{0, 0x7FF}, {0xFFFFF800, 0xFFFFFFFF}}},
    {"expand_down_whole_top_wraps", expand_down(0x40000000, 0xBFFFFFFF, true), {{0, 0x3FFFFFFF}}},
    {"conforming_code_from_its_base", conforming_code(0x50000, 0xFFFF), {{0x50000, 0x5FFFF}}},
    {"expand_down_with_no_offset_inside", expand_down(0x30000, 0xFFFF, false), {}},
};

void PrintTo(const ReachCase& c, std::ostream* out) { *out << c.name; }

class DescriptorTableReach : public ::testing::TestWithParam<ReachCase> {};

TEST_P(DescriptorTableReach, IsTheOffsetsInsideTheSegment) {
  DescriptorTable table;
  ASSERT_TRUE(table.allocate(GetParam().segment));
  EXPECT_EQ(table.reach(), GetParam().reach);
}

INSTANTIATE_TEST_SUITE_P(Table, DescriptorTableReach, ::testing::ValuesIn(kReachCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vpc
