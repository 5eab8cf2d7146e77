// DOS and the BIOS as a program reaches them: INT 21h, the interrupts reflected to real mode,
// the keyboard poll and the ports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vpc/dos_program/program_run.h"

namespace {

using namespace testing_support;

TEST(DosProgram, ExitsWithTheStatusOfFunction4Ch) {
  const Outcome o = run_image(program(Code().exit(0x85)));
  EXPECT_EQ(o.status, 0x85) << o.fault;
  EXPECT_EQ(o.trace, (std::vector<std::string>{"int21 ax=4C85", "exit status=85"}));
}

TEST(DosProgram, WritesToStandardErrorAndRefusesOtherHandles) {
  DosImage image;
  image.data = {'h', 'i', '\n'};
  Code c;
  c.mov(eax, 0x4000)
      .mov(ebx, 2)
      .mov(ecx, 3)
      .mov(edx, 0x1200)
      .int_(0x21)
      .mov(eax, 0x4000)
      .mov(ebx, 5)
      .mov(ecx, 3)
      .mov(edx, 0x1200)
      .int_(0x21)
      .raw({0xB4, 0x4C})
      .int_(0x21);  // exit with AL: 06h, invalid handle
  image.text = c.bytes;
  const Outcome o = run_image(image);
  EXPECT_EQ(o.status, 6) << o.fault;
  EXPECT_EQ(o.output, "hi\n");
  ASSERT_GE(o.trace.size(), 2u);
  EXPECT_EQ(o.trace[0], "int21 ax=4000 bx=0002 ecx=00000003 -> cf=0 eax=00000003");
  EXPECT_EQ(o.trace[1], "int21 ax=4000 bx=0005 ecx=00000003 -> cf=1 ax=0006");
}

TEST(DosProgram, RealModeDosThroughTheHostWritesFromTheTransferBuffer) {
  // "ok" into the transfer buffer through its selector (FS:22h), then 0300h with INT 21h
  // AH=40h on handle 2, DS:DX = the buffer's segment:0, and exit with the AX DOS returned.
  Code c;
  c.raw({0x64, 0x66, 0x8B, 0x1D})
      .imm32(0x22)        // mov bx, fs:[22h]
      .raw({0x8E, 0xC3})  // mov es, bx
      .raw({0x26, 0x66, 0xC7, 0x05})
      .imm32(0)
      .raw({'o', 'k'})    // mov word es:[0], "ok"
      .raw({0x1E, 0x07})  // push ds; pop es
      .raw({0xC7, 0x05})
      .imm32(0x131C)
      .imm32(0x4000)  // block EAX
      .raw({0xC7, 0x05})
      .imm32(0x1310)
      .imm32(2)  // EBX: standard error
      .raw({0xC7, 0x05})
      .imm32(0x1318)
      .imm32(2)  // ECX: 2 bytes
      .raw({0x66, 0xC7, 0x05})
      .imm32(0x1324)
      .raw({0x60, 0x01})  // DS = 0160h
      .mov(eax, 0x0300)
      .mov(ebx, 0x21)
      .mov(ecx, 0)
      .mov(edi, 0x1300)
      .int_(0x31)
      .raw({0x0F, 0xB6, 0x05})
      .imm32(0x131C)  // movzx eax, byte [131Ch]
      .raw({0xB4, 0x4C})
      .int_(0x21);
  DosImage image = program(c);
  image.bss_size = 0x1000;
  const Outcome o = run_image(image);
  EXPECT_EQ(o.status, 2) << o.fault;
  EXPECT_EQ(o.output, "ok");
  ASSERT_FALSE(o.trace.empty());
  EXPECT_EQ(o.trace[0],
            "dpmi-0300 int=21 eax=00004000 ecx=00000002 es=0000 edi=00000000 -> cf=0 eax=00000002");
}

// DOS functions issued directly in protected mode (real_mode false) or through DPMI 0300h:
// each answered, or refused with the carry and DOS's error in AX, never taken for done. The
// exit status is AL, with 80h added when the carry came back.
struct DosFunctionCase {
  const char* what;
  bool real_mode;
  std::uint32_t eax;
  std::uint32_t ebx;
  int status;
};

class DosFunction : public ::testing::TestWithParam<DosFunctionCase> {};

TEST_P(DosFunction, IsAnsweredOrRefusedWithDosOwnError) {
  const DosFunctionCase& f = GetParam();
  Code c;
  if (f.real_mode) {
    constexpr std::uint32_t kBlock = 0x2000;
    c.mov(edi, kBlock)
        .raw({0x31, 0xC0})  // xor eax, eax
        .mov(ecx, 0x34 / 4)
        .raw({0xF3, 0xAB})  // rep stosd: the register block cleared
        .raw({0xC7, 0x05})
        .imm32(kBlock + 0x1C)
        .imm32(f.eax)
        .raw({0xC7, 0x05})
        .imm32(kBlock + 0x10)
        .imm32(f.ebx)
        .mov(eax, 0x0300)
        .mov(ebx, 0x21)
        .mov(ecx, 0)
        .mov(edi, kBlock)
        .int_(0x31)
        .raw({0xA0})
        .imm32(kBlock + 0x1C)  // mov al, [block's AL]
        .raw({0xF6, 0x05})
        .imm32(kBlock + 0x20)
        .raw({0x01})         // test byte [block's flags], 1
        .raw({0x74, 0x02});  // jz: no carry
  } else {
    c.mov(eax, f.eax).mov(ebx, f.ebx).int_(0x21).raw({0x73, 0x02});  // jnc: no carry
  }
  c.raw({0x0C, 0x80, 0xB4, 0x4C}).int_(0x21);  // or al, 80h; mov ah, 4Ch; int 21h
  const Outcome o = run_image(program(c));
  EXPECT_EQ(o.status, f.status) << o.fault;
}

const DosFunctionCase kDosFunctions[] = {
    {"version", false, 0x3000, 0, 0x05},
    {"version_with_al_set", false, 0x30FF, 0, 0x05},
    {"unknown", false, 0x6C00, 0, 0x81},
    {"file_call_in_protected_mode", false, 0x3D00, 0, 0x81},  // DS:EDX would not be translated
    {"real_mode_version", true, 0x3000, 0, 0x05},
    {"real_mode_return_code", true, 0x4D00, 0, 0x00},
    {"real_mode_exec", true, 0x4B00, 0, 0x82},
    {"real_mode_open", true, 0x3D00, 0, 0x82},
    {"real_mode_close_standard_output", true, 0x3E00, 1, 0x00},
    {"real_mode_close_unopened", true, 0x3E00, 7, 0x86},
    {"real_mode_read_standard_input", true, 0x3F00, 0, 0x00},
    {"real_mode_read_unopened", true, 0x3F00, 9, 0x86},
    {"real_mode_unknown", true, 0x6C00, 0, 0x81},
};

INSTANTIATE_TEST_SUITE_P(Functions, DosFunction, ::testing::ValuesIn(kDosFunctions),
                         [](const auto& info) { return std::string(info.param.what); });

// DOS's other ends, from protected mode: INT 20h and 00h end with 0 (nothing after them runs),
// 31h and INT 27h end with a message, as a protected-mode program cannot stay resident.
TEST(DosProgram, DosOtherEndsEndTheProgram) {
  const struct {
    const char* what;
    Code code;
    int status;
    bool message;
  } cases[] = {
      {"INT 20h", Code{}.int_(0x20), 0, false},
      {"AH=00h", Code{}.mov(eax, 0x0000).int_(0x21), 0, false},
      {"AH=31h", Code{}.mov(eax, 0x3105).mov(edx, 0x10).int_(0x21), 5, true},
      {"INT 27h", Code{}.int_(0x27), 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Code code = c.code;
    code.exit(0xEE);
    const Outcome o = run_image(program(code));
    EXPECT_EQ(o.status, c.status) << o.fault;
    EXPECT_EQ(o.output.find("cannot stay resident") != std::string::npos, c.message) << o.output;
  }
}

Code keyboard_poll() {
  // Flat access on; compare the BIOS data area's head and tail words; when they differ,
  // INT 16h AH=11h through 0300h with a block in .bss, and exit with 1 when ZF is clear.
  Code c = dpmi_call(0x0008, kDataSelector, 0xFFFF, 0xFFFF);
  c.raw({0x66, 0xA1})
      .imm32(0x41A - 0x10000000)  // mov ax, [41Ah]
      .raw({0x66, 0x3B, 0x05})
      .imm32(0x41C - 0x10000000)  // cmp ax, [41Ch]
      .raw({0x75, 0x07})          // jne call
      .exit(0)
      // call: the block at 1300h: EAX = 1100h; SS:SP = 0
      .raw({0xC7, 0x05})
      .imm32(0x131C)
      .imm32(0x1100)      // mov dword [131Ch], 1100h
      .raw({0x1E, 0x07})  // push ds; pop es
      .mov(eax, 0x0300)
      .mov(ebx, 0x16)
      .mov(ecx, 0)
      .mov(edi, 0x1300)
      .int_(0x31)
      .raw({0x0F, 0xB6, 0x05})
      .imm32(0x1320)            // movzx eax, byte [1320h] (flags)
      .raw({0xC0, 0xE8, 0x06})  // shr al, 6
      .raw({0x34, 0x01})        // xor al, 1 (ZF clear: 1)
      .raw({0x24, 0x01})        // and al, 1
      .raw({0xB4, 0x4C})
      .int_(0x21);
  return c;
}

TEST(DosProgram, AKeyboardPollIsTheReadOfTheHeadWordAndCountsForFrames) {
  DosImage image = program(keyboard_poll());
  image.bss_size = 0x1000;
  const Outcome idle = run_image(image);
  EXPECT_EQ(idle.status, 0) << idle.fault;
  ASSERT_GE(idle.trace.size(), 2u);
  EXPECT_EQ(idle.trace[1], "kbd-poll head=001E tail=001E");

  // The runtime's key goes in at the first poll, before the program sees the words.
  const Outcome pressed = run_image(image, vga_profile(), 1);
  EXPECT_EQ(pressed.status, 1) << pressed.fault;
  ASSERT_GE(pressed.trace.size(), 3u);
  EXPECT_EQ(pressed.trace[1], "kbd-poll head=001E tail=0020");
  EXPECT_EQ(pressed.trace[2].rfind("dpmi-0300 int=16 eax=00001100", 0), 0u) << pressed.trace[2];
}

TEST(DosProgram, ReflectedInterruptsReachTheVideoAndKeyboardBios) {
  Code c;
  c.mov(eax, 0x0013)
      .int_(0x10)  // mode 13h
      .mov(eax, 0x1100)
      .int_(0x16)               // key waiting? ZF set: none
      .raw({0x0F, 0x94, 0xC0})  // sete al
      .raw({0xB4, 0x4C})
      .int_(0x21);
  const Outcome o = run_image(program(c));
  EXPECT_EQ(o.status, 1) << o.fault;
  ASSERT_GE(o.trace.size(), 2u);
  EXPECT_EQ(o.trace[0], "int10 ax=0013 bx=0000 cx=0000 dx=0000 -> ax=0013");
  EXPECT_EQ(o.trace[1], "int16 ax=1100 -> ax=1100 zf=1");
}

TEST(DosProgram, PortAccessesGoToTheMachinesIoBus) {
  // The DAC: write index 5 and three components, read them back through 3C7h/3C9h.
  Code c;
  c.mov(edx, 0x3C8)
      .raw({0xB0, 0x05, 0xEE})  // mov al, 5; out dx, al
      .mov(edx, 0x3C9)
      .raw({0xB0, 0x11, 0xEE, 0xB0, 0x22, 0xEE, 0xB0, 0x33, 0xEE})
      .mov(edx, 0x3C7)
      .raw({0xB0, 0x05, 0xEE})
      .mov(edx, 0x3C9)
      .raw({0xEC, 0xEC})  // in al, dx (twice: green)
      .raw({0xB4, 0x4C})
      .int_(0x21);
  const Outcome o = run_image(program(c));
  EXPECT_EQ(o.status, 0x22) << o.fault;
  EXPECT_EQ(o.trace[0], "outb port=3C8 value=05");
  EXPECT_EQ(o.trace[4], "outb port=3C7 value=05");
  EXPECT_EQ(o.trace[6], "inb port=3C9 -> value=22");
}
}  // namespace
