// The segment descriptor every engine and the DPMI host read and write: its 8 bytes against its
// fields, and which selectors the processor loads into which segment register.
#include "platform/vpc/cpu/segment_descriptor.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>

#include "platform/vpc/host/descriptor_table.h"

namespace vpc {

// Failures name the fields, not the struct's bytes.
void PrintTo(const SegmentDescriptor& d, std::ostream* out) {
  *out << std::hex << "{base " << d.base << " limit " << d.limit << " G " << d.pages << " type "
       << unsigned{d.type} << " system " << d.system << " DPL " << unsigned{d.dpl} << " P "
       << d.present << " D/B " << d.big << " L " << d.long_mode << " AVL " << d.available << "}";
}

}  // namespace vpc

namespace {

using vpc::SegmentDescriptor;
using vpc::SegmentFault;
using vpc::SegmentRegister;

// std::byte takes no integer implicitly, so this lets the tables below spell a descriptor as plain
// hex in memory order, lowest address first.
constexpr std::array<std::byte, 8> bytes(std::array<std::uint8_t, 8> b) {
  std::array<std::byte, 8> out{};
  for (std::size_t i = 0; i < 8; ++i) out[i] = std::byte{b[i]};
  return out;
}

// These are bits of the 4-bit type field. kReadable and kWritable are the same bit, whose meaning
// depends on kCode: type 0xB in access byte 0x9B is code, readable, accessed, while type 0x3 in
// 0xF3 is data, writable, accessed.
constexpr std::uint8_t kCode = SegmentDescriptor::kCode;
constexpr std::uint8_t kReadable = SegmentDescriptor::kReadable;
constexpr std::uint8_t kWritable = SegmentDescriptor::kWritable;
constexpr std::uint8_t kConforming = SegmentDescriptor::kConforming;
constexpr std::uint8_t kAccessed = SegmentDescriptor::kAccessed;

// A row is checked in both directions, so its fields must be in the form decode gives back. With
// pages set, the limit needs its low 12 bits all ones, or the decode half of the test fails.
struct Encoding {
  const char* name;
  std::array<std::byte, 8> bytes;
  SegmentDescriptor fields;
};

// The limit and base are scattered over the bytes. In the second row the limit is DE BC plus the
// low nibble of 1A, giving 0xABCDE, and the base is 78 56 34 plus the last byte 12, giving
// 0x12345678. In the third, the raw limit 0x1000 counts pages, so it reads as 0x1000 << 12 | 0xFFF
// = 0x1000FFF.
const Encoding kEncodings[] = {
    {"flat ring-0 code, 4 GiB in pages",
     bytes({0xFF, 0xFF, 0x00, 0x00, 0x00, 0x9B, 0xCF, 0x00}),
     {.base = 0,
      .limit = 0xFFFFFFFF,
      .pages = true,
      .type = kCode | kReadable | kAccessed,
      .dpl = 0,
      .present = true,
      .big = true}},
    {"16-bit ring-3 data, byte-granular, every base byte its own, AVL without L",
     bytes({0xDE, 0xBC, 0x78, 0x56, 0x34, 0xF3, 0x1A, 0x12}),
     {.base = 0x12345678,
      .limit = 0xABCDE,
      .type = kWritable | kAccessed,
      .dpl = 3,
      .present = true,
      .available = true}},
    {"conforming execute-only code of DPL 2, not present, with L and AVL",
     bytes({0x00, 0x10, 0x00, 0x00, 0x0F, 0x5C, 0xB0, 0xFF}),
     {.base = 0xFF0F0000,
      .limit = 0x1000FFF,
      .pages = true,
      .type = kCode | kConforming,
      .dpl = 2,
      .long_mode = true,
      .available = true}},
    {"a system descriptor (a 32-bit TSS): S clear, its type kept as it is",
     bytes({0x67, 0x00, 0x00, 0x0C, 0x00, 0x89, 0x00, 0x00}),
     {.base = 0x0C00, .limit = 0x67, .type = 0x9, .system = true, .present = true}},
};

// Each direction is compared with written-out values rather than by a round trip, where the same
// mistake in encode and decode would cancel out.
TEST(SegmentDescriptor, BytesAndFieldsEachGiveTheOther) {
  for (const Encoding& e : kEncodings) {
    EXPECT_EQ(SegmentDescriptor::decode(e.bytes), e.fields) << e.name;
    EXPECT_EQ(e.fields.encode(), e.bytes) << e.name;
  }
}

// A page-granular limit stores whole pages: what it reads back as ends the page it is in.
TEST(SegmentDescriptor, PageGranularLimitReadsBackAsItsWholeLastPage) {
  // 0x12345 lies within page 0x12, so 0x12 is what gets stored; reading it back gives 0x12 << 12 |
  // 0xFFF = 0x12FFF, more than was asked for.
  const SegmentDescriptor d{.limit = 0x12345, .pages = true, .type = kWritable, .present = true};
  const auto encoded = d.encode();
  EXPECT_EQ(encoded[0], std::byte{0x12});
  EXPECT_EQ(encoded[1], std::byte{0x00});
  // Only the low nibble belongs to the limit (bits 16 to 19). The high nibble holds the flags, and
  // G is set here, so the whole byte is not zero.
  EXPECT_EQ(encoded[6] & std::byte{0x0F}, std::byte{0x00});
  EXPECT_EQ(SegmentDescriptor::decode(encoded).limit, 0x12FFFu);
}

constexpr std::uint32_t kGp = vpc::x86::kGeneralProtection;
// The stack fault's vector, not the register: a load into SS reports an absent segment with it,
// where the other registers report kNp.
constexpr std::uint32_t kSs = vpc::x86::kStackFault;
constexpr std::uint32_t kNp = vpc::x86::kSegmentNotPresent;

// A byte-granular 64 KiB code or data segment. What varies is what the load rules look at: type,
// DPL and presence.
constexpr SegmentDescriptor segment(std::uint8_t type, std::uint8_t dpl, bool present = true) {
  return {.limit = 0xFFFF, .type = type, .dpl = dpl, .present = present, .big = true};
}
constexpr SegmentDescriptor kData3 = segment(kWritable, 3);
// Type 0 has neither the code bit nor the writable bit, which makes it read-only data.
constexpr SegmentDescriptor kReadOnly3 = segment(0, 3);
constexpr SegmentDescriptor kData2 = segment(kWritable, 2);
constexpr SegmentDescriptor kData0 = segment(kWritable, 0);
constexpr SegmentDescriptor kCode3 = segment(kCode | kReadable, 3);
constexpr SegmentDescriptor kCode0 = segment(kCode | kReadable, 0);
constexpr SegmentDescriptor kExecuteOnly3 = segment(kCode, 3);
constexpr SegmentDescriptor kConforming0 = segment(kCode | kReadable | kConforming, 0);
constexpr SegmentDescriptor kConforming3 = segment(kCode | kReadable | kConforming, 3);
constexpr SegmentDescriptor kAbsentData3 = segment(kWritable, 3, false);
constexpr SegmentDescriptor kAbsentCode3 = segment(kCode | kReadable, 3, false);
// Written out because segment() cannot set system. That flag changes what type 0x9 means: without
// it, the same bits would be execute-only, accessed code.
constexpr SegmentDescriptor kTss3{
    .limit = 0x67, .type = 0x9, .system = true, .dpl = 3, .present = true};

// A selector is index << 3, a local-table bit (4) and an RPL in the low two bits: 0x2B is index 5,
// global, RPL 3. A fault's error code is the selector without its RPL, here 0x28. The descriptor
// is passed in directly, so the index is not looked up in a table.
struct Load {
  const char* rule;
  SegmentRegister into;
  std::uint16_t selector;
  unsigned cpl;
  std::optional<SegmentDescriptor> descriptor;  // nullopt: the selector selects none
  std::optional<SegmentFault> fault;            // nullopt: loaded
};

// Data and non-conforming code need a DPL no lower than both CPL and RPL to load as data: selector
// 0x1B at CPL 0 has RPL 3, above DPL 2, and faults, while 0x18 has RPL 0 and loads. SS is
// stricter, wanting RPL and DPL both equal to CPL. Rows that break one rule keep to the others, so
// that the expected fault has one cause.
const Load kLoads[] = {
    {"writable data of the current privilege as DS", SegmentRegister::ds, 0x2B, 3, kData3, {}},
    {"... and as SS", SegmentRegister::ss, 0x2B, 3, kData3, {}},
    {"readable code of the current privilege as CS", SegmentRegister::cs, 0x23, 3, kCode3, {}},
    {"code as SS", SegmentRegister::ss, 0x23, 3, kCode3, SegmentFault{kGp, 0x20}},
    {"read-only data as SS", SegmentRegister::ss, 0x2B, 3, kReadOnly3, SegmentFault{kGp, 0x28}},
    {"data as CS", SegmentRegister::cs, 0x2B, 3, kData3, SegmentFault{kGp, 0x28}},
    {"a TSS as DS", SegmentRegister::ds, 0x33, 3, kTss3, SegmentFault{kGp, 0x30}},
    {"execute-only code as ES", SegmentRegister::es, 0x23, 3, kExecuteOnly3,
     SegmentFault{kGp, 0x20}},
    {"readable code as FS", SegmentRegister::fs, 0x23, 3, kCode3, {}},
    {"data more privileged than CPL as GS", SegmentRegister::gs, 0x13, 3, kData0,
     SegmentFault{kGp, 0x10}},
    {"data of DPL 2 through RPL 3, at CPL 0", SegmentRegister::ds, 0x1B, 0, kData2,
     SegmentFault{kGp, 0x18}},
    {"... and through RPL 0", SegmentRegister::ds, 0x18, 0, kData2, {}},
    {"SS's RPL not CPL", SegmentRegister::ss, 0x13, 0, kData0, SegmentFault{kGp, 0x10}},
    {"SS's DPL not CPL", SegmentRegister::ss, 0x28, 0, kData3, SegmentFault{kGp, 0x28}},
    {"non-conforming code of another privilege as CS", SegmentRegister::cs, 0x0B, 3, kCode0,
     SegmentFault{kGp, 0x08}},
    {"conforming code more privileged than CPL as CS",
     SegmentRegister::cs,
     0x0B,
     3,
     kConforming0,
     {}},
    {"conforming code less privileged than CPL as CS", SegmentRegister::cs, 0x23, 0, kConforming3,
     SegmentFault{kGp, 0x20}},
    {"conforming code as DS, whatever its DPL", SegmentRegister::ds, 0x0B, 3, kConforming0, {}},
    {"non-conforming code more privileged than CPL as DS", SegmentRegister::ds, 0x0B, 3, kCode0,
     SegmentFault{kGp, 0x08}},
    {"data not present as DS", SegmentRegister::ds, 0x2B, 3, kAbsentData3, SegmentFault{kNp, 0x28}},
    {"data not present as SS", SegmentRegister::ss, 0x2B, 3, kAbsentData3, SegmentFault{kSs, 0x28}},
    {"code not present as CS", SegmentRegister::cs, 0x23, 3, kAbsentCode3, SegmentFault{kNp, 0x20}},
    {"the wrong kind is told before not present", SegmentRegister::cs, 0x2B, 3, kAbsentData3,
     SegmentFault{kGp, 0x28}},
    {"a null selector as DS", SegmentRegister::ds, 0x0000, 3, {}, {}},
    {"a null selector with an RPL as GS", SegmentRegister::gs, 0x0003, 3, {}, {}},
    {"a null selector as SS", SegmentRegister::ss, 0x0003, 3, {}, SegmentFault{kGp, 0}},
    {"a null selector as CS", SegmentRegister::cs, 0x0000, 0, {}, SegmentFault{kGp, 0}},
    {"index 0 of a local table is no null selector",
     SegmentRegister::ds,
     0x0007,
     3,
     {},
     SegmentFault{kGp, 0x04}},
    {"past the table's limit", SegmentRegister::ds, 0x1FFB, 3, {}, SegmentFault{kGp, 0x1FF8}},
};

TEST(SegmentDescriptor, LoadedOrFaultedAsTheProcessorDoes) {
  for (const Load& l : kLoads) {
    const auto fault = vpc::load_fault(l.into, l.selector, l.cpl, l.descriptor);
    EXPECT_EQ(fault.has_value(), l.fault.has_value()) << l.rule;
    // The EXPECT above does not stop the test, so a mismatch can leave either side empty; both
    // must hold a value before they are dereferenced.
    if (fault && l.fault) {
      EXPECT_EQ(fault->vector, l.fault->vector) << l.rule;
      EXPECT_EQ(fault->error_code, l.fault->error_code) << l.rule;
    }
  }
}

TEST(SegmentDescriptor, GlobalTableOffsetOnlyWithinTheLimit) {
  // Index 1 with RPL 3: the RPL is dropped from the offset.
  EXPECT_EQ(vpc::global_table_offset(0x000B, 0x17), 0x08u);
  EXPECT_EQ(vpc::global_table_offset(0x0013, 0x17), 0x10u);  // its last byte is the limit
  // A limit is the offset of the last valid byte, so 0x17 covers three entries. This one would
  // need bytes up to 0x1F.
  EXPECT_EQ(vpc::global_table_offset(0x0018, 0x17), std::nullopt);
  // With the largest possible limit, only the local-table bit can be the reason for refusal.
  EXPECT_EQ(vpc::global_table_offset(0x000C, 0xFFFF), std::nullopt);  // the local table
}

// The host's own entries and a program's, as the processor would load them.
TEST(SegmentDescriptor, DpmiHostsEntriesLoadAsTheirRegisters) {
  using vpc::DescriptorTable;
  DescriptorTable table;
  // Decodes the table's bytes anew at each call, so it also sees entries allocated later. Masking
  // with ~7 drops the local-table bit along with the RPL, leaving the offset within this table;
  // the selector must lie inside it, as subspan does not check.
  const auto entry = [&](std::uint16_t selector) {
    return SegmentDescriptor::decode(
        std::span<const std::byte, 8>(table.bytes().subspan(selector & ~7u, 8)));
  };
  // The host's selectors are loaded at CPL 0, the program's further down at CPL 3.
  EXPECT_EQ(vpc::load_fault(SegmentRegister::cs, DescriptorTable::kHostCode, 0,
                            entry(DescriptorTable::kHostCode)),
            std::nullopt);
  EXPECT_EQ(vpc::load_fault(SegmentRegister::ss, DescriptorTable::kHostData, 0,
                            entry(DescriptorTable::kHostData)),
            std::nullopt);
  EXPECT_EQ(entry(DescriptorTable::kHostCode).limit, 0xFFFFFFFFu);

  // The limit 0x1FFFFF does not fit in 20 bits, so it has to be stored in pages. It ends a page,
  // so it reads back exactly, as checked below.
  const auto code = table.allocate(DescriptorTable::code(0x10000, 0x1FFFFF));
  const auto data = table.allocate(DescriptorTable::data(0x12340, 0xFFFF, false));
  // Differs from the data entry above only in its present bit, so the fault can come from nothing
  // else.
  SegmentDescriptor absent = DescriptorTable::data(0x12340, 0xFFFF, false);
  absent.present = false;
  const auto not_present = table.allocate(absent);
  // Stops the test here if an allocation gave nothing, as the selectors are dereferenced from now
  // on.
  ASSERT_TRUE(code && data && not_present);
  EXPECT_EQ(
      vpc::load_fault(SegmentRegister::ds, *not_present, 3, entry(*not_present)),
      (SegmentFault{vpc::x86::kSegmentNotPresent, static_cast<std::uint16_t>(*not_present & ~3)}));
  EXPECT_EQ(vpc::load_fault(SegmentRegister::cs, *code, 3, entry(*code)), std::nullopt);
  // Only that code is refused as a stack is checked here; the vector and error code for it are in
  // kLoads.
  EXPECT_NE(vpc::load_fault(SegmentRegister::ss, *code, 3, entry(*code)), std::nullopt);
  // SS at CPL 3 accepts only RPL 3 and DPL 3, so this also pins the privilege of the selector
  // allocate returns and of the entry data() builds.
  EXPECT_EQ(vpc::load_fault(SegmentRegister::ss, *data, 3, entry(*data)), std::nullopt);
  EXPECT_EQ(vpc::load_fault(SegmentRegister::ds, *data, 3, entry(*data)), std::nullopt);
  EXPECT_EQ(entry(*code).limit, 0x1FFFFFu);
  EXPECT_EQ(entry(*code).base, 0x10000u);
  EXPECT_FALSE(entry(*data).big);
  EXPECT_EQ(entry(*data).limit, 0xFFFFu);
  EXPECT_EQ(entry(*data).base, 0x12340u);
  // What the table keeps of an entry is what its bytes say.
  for (const std::uint16_t selector : {*code, *data, *not_present}) {
    EXPECT_EQ(*table.find(selector), entry(selector)) << selector;
  }
}

}  // namespace
