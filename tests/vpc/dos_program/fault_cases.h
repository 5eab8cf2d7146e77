// Programs a processor stops: status 3 with EIP and the address. The faults' own tests and the
// engines' agreement run this table.
#pragma once

#include "dos_executable.h"

namespace testing_support {

struct FaultCase {
  const char* what;
  Code code;
  const char* message;
};

inline const FaultCase kFaults[] = {
    {"invalid_opcode", Code().raw({0x90, 0x0F, 0x0B}), "invalid opcode at EIP=000010A9"},
    {"divide_error", Code().raw({0x31, 0xC9, 0xF7, 0xF1}), "divide error at EIP=000010AA"},
    // The one division the emulator would do on the host, where it traps.
    {"idiv_of_the_most_negative_dividend_by_minus_one",
     Code().mov(edx, 0x80000000).mov(eax, 0).mov(ebx, 0xFFFFFFFF).raw({0xF7, 0xFB}),
     "divide error (a quotient out of range) at or after EIP=000010"},
    // The instructions the emulator's code generator would abort on.
    {"far_jump_through_a_register", Code().raw({0x90, 0xFF, 0xE8}),
     "invalid opcode at EIP=000010A9 (CS=001B)"},
    {"hlt_is_privileged", Code().raw({0x90, 0xF4}), "general-protection fault at EIP=000010A9"},
    {"bad_selector", Code().raw({0x66, 0xB8, 0x34, 0x12, 0x8E, 0xD8}),
     "general-protection fault at EIP=000010AC"},
    {"read_outside_the_block", Code().raw({0x90, 0xA1}).imm32(0x20000000),
     "read of linear 30000000 (4 bytes), where nothing is mapped at EIP=000010A9"},
    {"write_outside_the_block", Code().raw({0x90, 0x90, 0xA3}).imm32(0x00F00000),
     "write of linear 10F00000 (4 bytes), where nothing is mapped at EIP=000010AA"},
    // Without flat access the BIOS data area is out of reach of the data segment.
    {"conventional_memory_without_flat_access", Code().raw({0xA1}).imm32(0xF000041A),
     "read of linear 0000041A (4 bytes), where nothing is mapped"},
    {"jump_outside", Code().raw({0xE9}).imm32(0x01000000),
     "instruction fetch of linear 110010AD, where nothing is mapped at EIP=010010AD"},
    {"write_to_the_descriptor_table", Code().raw({0xA3}).imm32(0xEFFF0000),
     "write of linear FFFF0000 (4 bytes), which is read-only"},
    {"breakpoint", Code().raw({0xCC}), "breakpoint at EIP="},
    {"interrupt_the_machine_lacks", Code().int_(0x22),
     "INT 22h, which this machine does not provide, at EIP=000010A8"},
    // Below 20h too, where the vectors are also the exceptions'.
    {"interrupt_below_20h_the_machine_lacks", Code().int_(0x00),
     "INT 00h, which this machine does not provide, at EIP=000010A8"},
    // The bytes of an INT n before an exception's instruction: it is the exception.
    {"divide_error_after_the_bytes_of_int_00h",
     Code().mov(ecx, 0).mov(eax, 0x00CD0000).raw({0xF7, 0xF1}), "divide error at EIP=000010B2"},
    {"invalid_opcode_after_the_bytes_of_int_06h", Code().mov(eax, 0x06CD0000).raw({0x0F, 0x0B}),
     "invalid opcode at EIP=000010AD"},
    {"endless_loop", Code().raw({0xEB, 0xFE}), "did not end within 1000000 instructions"},
    // Each IRET stops the emulator for a while (its VM check): the budget spans those stops.
    // (200 turns of a LOOP between them, so the test takes few.)
    {"endless_loop_of_iretd",
     Code().mov(ecx, 200).raw({0xE2, 0xFE, 0x9C, 0x0E, 0x68}).imm32(0x10A8).raw({0xCF}),
     "did not end within 1000000 instructions"},
};

}  // namespace testing_support
