// The DPMI functions: each answers or refuses as a host would.
#include <gtest/gtest.h>

#include <string>

#include "vpc/dos_program/dpmi_cases.h"
#include "vpc/dos_program/program_run.h"

namespace {

using namespace testing_support;

class DpmiFunction : public ::testing::TestWithParam<DpmiCase> {};

TEST_P(DpmiFunction, AnswersOrRefusesAsAHostWould) {
  Code code = GetParam().code;
  code.exit(0);
  const Outcome o = run_image(program(code));
  ASSERT_EQ(o.status, 0) << o.fault;
  ASSERT_FALSE(o.trace.empty());
  EXPECT_EQ(o.trace[0], GetParam().trace);
}

INSTANTIATE_TEST_SUITE_P(Calls, DpmiFunction, ::testing::ValuesIn(kDpmiCases),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(DpmiFunction, AnUnknownFunctionReturnsCarryAnd8001h) {
  // jc over a bad exit; cmp ax, 8001h; jne bad; exit 0; bad: exit 9
  Code c = dpmi_call(0x0E01);
  c.raw({0x73, 0x0C})                 // jnc bad
      .raw({0x66, 0x3D, 0x01, 0x80})  // cmp ax, 8001h
      .raw({0x75, 0x07})              // jne bad
      .exit(0)                        // 7 bytes
      .exit(9);
  const Outcome o = run_image(program(c));
  EXPECT_EQ(o.status, 0) << o.fault;
}

TEST(DpmiFunction, ANewBaseOfTheCodeSegmentTakesEffectOnTheReturn) {
  // 0007h moves CS's base 100h bytes up: the instruction after INT 31h is fetched 100h bytes
  // further into the block, where the program exits with 7 instead of 1.
  Code c = dpmi_call(0x0007, kCodeSelector, 0x1000, 0x0100);
  c.exit(1);
  const std::size_t after_the_call = c.bytes.size() - 7;
  c.bytes.resize(after_the_call + 0x100, 0x90);
  c.exit(7);
  const Outcome o = run_image(program(c));
  EXPECT_EQ(o.status, 7) << o.fault;
  ASSERT_FALSE(o.trace.empty());
  EXPECT_EQ(o.trace[0], "dpmi-0007 sel=001B base=10000100 -> cf=0");
}

TEST(DpmiFunction, FlatAccessIsRefusedWhereTheAdapterSaysTheHostRefusesIt) {
  vpc::AdapterProfile noflat = vga_profile();
  noflat.dpmi.flat_access = false;
  Code c = dpmi_call(0x0008, kDataSelector, 0xFFFF, 0xFFFF);
  c.exit(0);
  const Outcome o = run_image(program(c), noflat);
  ASSERT_EQ(o.status, 0) << o.fault;
  EXPECT_EQ(o.trace[0], "dpmi-0008 sel=0023 limit=FFFFFFFF -> cf=1 ax=8025");
}

TEST(DpmiFunction, FlatAccessReachesVideoMemoryAndTheRestoredLimitNoLonger) {
  // Limit 4 GiB on DS: write to A0000h (flat A0000h - base); then back to the block's limit:
  // the same write faults.
  Code c = dpmi_call(0x0008, kDataSelector, 0xFFFF, 0xFFFF);
  c.raw({0xC6, 0x05})
      .imm32(0xA0000 - 0x10000000)
      .raw({0x5A})  // mov byte [A0000h], 5Ah
      .mov(eax, 0x0008)
      .mov(ebx, kDataSelector)
      .mov(ecx, 0)
      .mov(edx, 0xFFFF)
      .int_(0x31)
      .raw({0xC6, 0x05})
      .imm32(0xA0000 - 0x10000000)
      .raw({0x5A});
  const Outcome o = run_image(program(c));
  EXPECT_NE(o.fault.find("write of linear 000A0000, where nothing is mapped"), std::string::npos)
      << o.fault;
}

TEST(DpmiFunction, AMappingIsReachedThroughFlatAccessAndGoneWhenFreed) {
  // A 16 MiB VBE adapter whose frame buffer is at E0000000h: map 1 MiB, write its first
  // byte through the flat address, free it, write again.
  vpc::AdapterProfile vbe = vbe_profile({direct_mode(0x112, 640, 480, 32)});
  vbe.vbe->modes[0].phys_base = 0xE0000000;
  Code c = dpmi_call(0x0008, kDataSelector, 0xFFFF, 0xFFFF);
  c.mov(eax, 0x0800)
      .mov(ebx, 0xE000)
      .mov(ecx, 0)
      .mov(esi, 0x10)
      .mov(edi, 0)
      .int_(0x31)
      .raw({0xC6, 0x05})
      .imm32(0x40000000 - 0x10000000)
      .raw({0x77})  // mov byte [40000000h], 77h
      .mov(eax, 0x0801)
      .mov(ebx, 0x4000)
      .mov(ecx, 0)
      .int_(0x31)
      .raw({0xC6, 0x05})
      .imm32(0x40000000 - 0x10000000)
      .raw({0x77});
  const Outcome o = run_image(program(c), vbe);
  EXPECT_NE(o.fault.find("write of linear 40000000, where nothing is mapped"), std::string::npos)
      << o.fault;
  ASSERT_GE(o.trace.size(), 3u);
  EXPECT_EQ(o.trace[1], "dpmi-0800 phys=E0000000 size=00100000 -> cf=0 linear=40000000");
  EXPECT_EQ(o.trace[2], "dpmi-0801 linear=40000000 -> cf=0");
}
}  // namespace
