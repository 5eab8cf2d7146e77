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

TEST(DosProgram, AnUnsupportedDosFunctionIsTracedAndAnsweredWithAlZero) {
  Code c;
  c.mov(eax, 0x30FF).int_(0x21).raw({0xB4, 0x4C}).int_(0x21);  // AL stays 0: status 0
  const Outcome o = run_image(program(c));
  EXPECT_EQ(o.status, 0) << o.fault;
  ASSERT_FALSE(o.trace.empty());
  EXPECT_EQ(o.trace[0], "int21 ax=30FF -> unsupported");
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
