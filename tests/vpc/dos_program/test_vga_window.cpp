// The VGA window under a DOS program: where the bank places it, seen through the program's
// stores.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>

#include "vpc/dos_program/program_run.h"

namespace {

using namespace testing_support;

// The window follows the DISPI bank under an emulated program, from the ROM's VBE 05h and
// from the program's own OUT to the bank register with a store right after it; so does a
// DPMI 0800h mapping of it made before either.
TEST(DosProgramWindow, FollowsTheBankFromTheBiosAndFromThePorts) {
  const vpc::BuiltinRom& rom = vpc::kBuiltinRoms[0];
  if (!std::filesystem::exists(std::string(rom.path))) GTEST_SKIP() << rom.path << " missing";
  Code c = dpmi_call(0x0008, kDataSelector, 0xFFFF, 0xFFFF);  // DS: flat
  c.mov(eax, 0x4F02).mov(ebx, 0x0101).int_(0x10);             // 640x480, 256 colours, banked
  c.mov(eax, 0x0800).mov(ebx, 0x000A).mov(ecx, 0).mov(esi, 2).mov(edi, 0).int_(0x31);
  c.raw({0xC1, 0xE3, 0x10, 0x66, 0x89, 0xCB});            // ebx = the mapping's linear,
  c.raw({0x89, 0x1D}).imm32(flat(0x500));                 // kept at 500h from the BIOS
  c.mov(eax, 0x4F05).mov(ebx, 0).mov(edx, 1).int_(0x10);  // bank 1
  c.raw({0xC6, 0x05}).imm32(flat(0xA0100)).raw({0x0F});   // mov byte [A0100h], 0Fh
  c.mov(edx, 0x1CE).mov(eax, 5).raw({0x66, 0xEF});        // DISPI index: bank
  c.mov(edx, 0x1CF).mov(eax, 2).raw({0x66, 0xEF});        // bank 2
  c.raw({0xC6, 0x05}).imm32(flat(0xA0100)).raw({0x0E});   // mov byte [A0100h], 0Eh
  c.raw({0xA1}).imm32(flat(0x500));                       // eax = the mapping's linear
  c.raw({0xC6, 0x80}).imm32(flat(0x200)).raw({0x0D});     // mov byte [eax + 200h], 0Dh
  c.exit(0);
  vpc::VirtualPC machine(vpc::load_builtin_rom(rom));
  const vpc::DosExecutable exe = vpc::parse_executable(build_executable(program(c)), "TEST.EXE");
  vpc::DosProgram dos(machine, exe, "");
  try {
    dos.run(1'000'000);
  } catch (const vpc::ProgramEnded& ended) {
    EXPECT_EQ(ended.status, 0);
  }
  const std::span<const std::byte> vram = machine.bochs_vga().vram();
  EXPECT_EQ(vram[0x100], std::byte{0});
  EXPECT_EQ(vram[0x10100], std::byte{0x0F});
  EXPECT_EQ(vram[0x20100], std::byte{0x0E});
  EXPECT_EQ(vram[0x20200], std::byte{0x0D});
}
}  // namespace
