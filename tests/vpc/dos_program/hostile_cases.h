// Hostile programs: what the processor and the machine do with programs that reach for what a
// Pentium under a DPMI host does not give them. The faults' tests and the engines' agreement
// run this table.
#pragma once

#include <optional>

#include "dos_executable.h"
#include "vpc/dos_program/program_run.h"

namespace testing_support {

struct HostileCase {
  const char* what;
  Code code;
  bool on_a_rom;              // the adapter: a ROM video BIOS, else the VGA profile
  std::optional<int> status;  // the program's exit, or
  const char* message;        // the fault that stops it
};

inline Code patches_the_int10_handler_between_two_calls() {
  Code c = dpmi_call(0x0008, kDataSelector, 0xFFFF, 0xFFFF);  // DS: flat
  store(c, 0x600, 0xCF1111B8);                                // 0000:0600 mov ax, 1111h; iret
  store(c, 0x10 * 4, 0x00000600);
  c.mov(eax, 0).int_(0x10);
  store(c, 0x600, 0xCF2222B8);  // now mov ax, 2222h
  c.mov(eax, 0).int_(0x10);
  return c.raw({0x88, 0xE0, 0xB4, 0x4C}).int_(0x21);  // exit with AH of the second call
}

// A routine of the program's own called, a byte of it patched through DS, called again; exits
// with what the second call returned in AL (the store is in the block that calls it again).
inline Code patches_its_own_code_between_two_calls() {
  const std::uint32_t start = ExecutableLayout::kTextAddress;
  const std::uint32_t routine = start + 5 + 7 + 5 + 4;
  Code c;
  c.raw({0xE8}).imm32(routine - (start + 5));          // call routine
  c.raw({0xC6, 0x05}).imm32(routine + 1).raw({0x02});  // mov byte [routine + 1], 2
  c.raw({0xE8}).imm32(routine - (start + 17));         // call routine
  c.raw({0xB4, 0x4C, 0xCD, 0x21});                     // exit with AL
  return c.raw({0xB0, 0x01, 0xC3});                    // routine: mov al, 1; ret
}

// CS made flat too: its base stays 10000000h, so an offset of F0000000h and above reaches
// the bottom of linear memory, wrapping at 4 GiB as data offsets do.
inline Code flat_code_and_data() {
  Code c = dpmi_call(0x0008, kDataSelector, 0xFFFF, 0xFFFF);
  return then(c, dpmi_call(0x0008, kCodeSelector, 0xFFFF, 0xFFFF));
}

// jmp to an offset of the code segment, from the end of c.
inline Code& jump_to(Code& c, std::uint32_t offset) {
  const auto next = static_cast<std::uint32_t>(ExecutableLayout::kTextAddress + c.bytes.size() + 5);
  return c.raw({0xE9}).imm32(offset - next);
}

// Writes mov eax, 4C00h + status; int 21h at a linear address below the block, then runs it
// there through the wrap.
inline Code runs_code_at(std::uint32_t linear, std::uint8_t status) {
  Code c = flat_code_and_data();
  store(c, linear, 0x004C00B8 | std::uint32_t{status} << 8);
  store(c, linear + 4, 0x0021CD00);
  return jump_to(c, flat(linear));
}

// Run through the wrap at linear 70000h: a routine called, patched, called again; exits with
// what the second call returned in AL.
inline Code patches_code_run_past_4_gib() {
  const std::uint8_t code[] = {
      0xE8, 0x1B, 0x00, 0x00, 0x00,              // call 70020h
      0xC6, 0x05, 0x21, 0x00, 0x07, 0xF0, 0x02,  // mov byte [flat 70021h], 2
      0xE8, 0x0F, 0x00, 0x00, 0x00,              // call 70020h
      0xB4, 0x4C, 0xCD, 0x21, 0x90, 0x90, 0x90,  // exit with AL
      0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90,
      0x90, 0xB0, 0x01, 0xC3, 0x90};  // 70020h: mov al, 1; ret
  Code c = flat_code_and_data();
  for (std::size_t i = 0; i < sizeof code; i += 4) {
    store(c, 0x70000 + static_cast<std::uint32_t>(i),
          code[i] | code[i + 1] << 8 | code[i + 2] << 16 | std::uint32_t{code[i + 3]} << 24);
  }
  return jump_to(c, flat(0x70000));
}

inline Code jumps_to_linear(std::uint32_t linear) {
  Code c = flat_code_and_data();
  return jump_to(c, flat(linear));
}

// Two 0800h mappings, the first taking the linear space up to FFFF0000h, where the host's
// own descriptor table lies; exits with the second's carry.
inline Code maps_over_the_descriptor_table() {
  Code c = dpmi_call(0x0008, kDataSelector, 0xFFFF, 0xFFFF);
  then(c, dpmi_call(0x0800, 0, 0, 0, 0xBFFE, 0xF000));
  then(c, dpmi_call(0x0800, 0, 0, 0, 0, 0x1000));
  return c.raw({0x0F, 0x92, 0xC0, 0xB4, 0x4C}).int_(0x21);  // setc al; exit with it
}

// IRETD to the next instruction at the same privilege with VM set in the EFLAGS it pops;
// then exits 9, plus 1 when VM reads as set.
inline Code iretd_with_vm_set() {
  Code c;
  c.raw({0x68}).imm32(0x00023202);                          // push eflags: VM, IOPL 3, IF
  c.raw({0x6A, static_cast<std::uint8_t>(kCodeSelector)});  // push cs
  const auto next = static_cast<std::uint32_t>(ExecutableLayout::kTextAddress + c.bytes.size() + 6);
  c.raw({0x68}).imm32(next).raw({0xCF});                                // push eip; iretd
  c.raw({0x9C, 0x58, 0xC1, 0xE8, 0x11, 0x83, 0xE0, 0x01, 0x04, 0x09});  // pushfd; pop eax; VM + 9
  return c.raw({0xB4, 0x4C}).int_(0x21);
}

inline const HostileCase kHostilePrograms[] = {
    // The processor the DOS build targets has neither; the emulator would step over them.
    {"sysenter",
     Code().raw({0x90, 0x0F, 0x34}),
     false,
     {},
     "invalid opcode at EIP=000010A9 (CS=001B)"},
    {"syscall",
     Code().raw({0x90, 0x90, 0x0F, 0x05}),
     false,
     {},
     "invalid opcode at EIP=000010AA (CS=001B)"},
    // The real-mode processor translated the handler in the first call; the second runs what
    // the program wrote there since.
    {"handler_patched_between_two_int10h", patches_the_int10_handler_between_two_calls(), true,
     0x22, ""},
    // A fetch names the offset it went to, whatever the code segment's base.
    {"code_past_4_gib_wraps", runs_code_at(0x70000, 7), false, 7, ""},
    {"code_in_the_vga_window", runs_code_at(0xA0000, 8), false, 8, ""},
    {"code_past_4_gib_patched_between_two_calls", patches_code_run_past_4_gib(), false, 2, ""},
    {"own_code_patched_between_two_calls", patches_its_own_code_between_two_calls(), false, 2, ""},
    {"jump_into_the_bios_data_area",
     jumps_to_linear(0x400),
     false,
     {},
     "instruction fetch of linear 00000400, in a page the machine watches, where the processor "
     "runs no code at EIP=F0000400 (CS=001B)"},
    {"mapping_over_the_descriptor_table", maps_over_the_descriptor_table(), false, 1, ""},
    {"iretd_with_vm_set_stays_in_protected_mode", iretd_with_vm_set(), false, 9, ""},
    // The emulator would abort translating either; a processor raises #UD at the first byte.
    {"far_call_through_a_register_after_a_prefix",
     Code().raw({0x90, 0x66, 0xFF, 0xD8}),
     false,
     {},
     "invalid opcode at EIP=000010A9 (CS=001B)"},
    // The same two bytes across two instructions: mov al, FFh; call the next instruction.
    {"ff_e8_across_two_instructions", then(Code().raw({0xB0, 0xFF, 0xE8}).imm32(0), Code().exit(3)),
     false, 3, ""},
    {"jump_past_the_base",
     Code().raw({0xE9}).imm32(0x20000000 - 0x10AD),
     false,
     {},
     "instruction fetch of linear 30000000, where nothing is mapped at EIP=20000000 (CS=001B)"},
};

}  // namespace testing_support
