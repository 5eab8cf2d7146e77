// Where the processor emulator (Unicorn 2.0.1, Debian's libunicorn2 2.0.1.post1) departs from
// the processor, and what each engine does about it. Each entry names the version it was seen
// in and the test that fails once the workaround goes while the fault is still there; when a
// newer engine passes that test without the workaround, the workaround can go.
//
//  1. A far JMP or CALL through a register (FF /3, FF /5, register operand) aborts the host
//     process in the code generator, printing "tcg fatal error". Both engines: CodeGuard stops
//     before such instructions (real mode by scanning the memory code runs from, protected mode
//     from the translator's own fetches, its memory mapped without execute permission), so the
//     run ends with #UD at the instruction. Any other abort: EmulatorTrap ends the run ("at or
//     after" the start of the block). Seen in 2.0.1. Tests: HostileRoms.FarJumpsAndCalls-
//     ThroughARegisterAreInvalidOpcodes; DosProgramFault (far_jump_through_a_register);
//     HostileProgram (far_call_through_a_register_after_a_prefix).
//  2. IDIV of the most negative dividend is divided on the host, which traps (SIGFPE) where the
//     processor raises #DE. Both engines: EmulatorTrap ends the run; the real-mode engine
//     names the instruction its code hook saw last, which divides_on_the_host() below tells
//     from another abort. Seen in 2.0.1. Tests: HostileRoms.DivisionsThatWouldTrap-
//     TheHostAreDivideErrors; DosProgramFault (idiv_of_the_most_negative_dividend_by_minus_one).
//  3. The code bitmap of a page the code writes to is freed only when the page's translations
//     are dropped, never by uc_close, and a drop over several pages at once leaves some:
//     drop_translations() below, page by page. Seen in 2.0.1.
//     Test: RomVideoBios.RomsWritingToThePageTheyAreCalledFromLeaveNothingBehind (sanitizers).
//  4. Without a memory hook, EIP after an unmapped access is the start of its translation
//     block; with one, the instruction's, but after a stop in a data access or a trapped
//     division it reads as the linear address, the code segment's base added (never after a
//     fetch). ProtectedModeCpu keeps a memory hook over one byte and corrects the linear
//     reading. Seen in 2.0.1. Tests: DosProgramFault (read_outside_the_block,
//     write_outside_the_block); HostileProgram (jump_past_the_base).
//  5. A write to a page mapped without write permission is stored before the invalid-memory
//     hook runs: RealModeCpu puts the bytes back (write-protected shadow RAM). Seen in 2.0.1.
//     Test: RomVideoBios.WritesOverProtectedCodeAreDroppedBeforeItRuns.
//  6. SYSCALL and SYSENTER call the engine's instruction hooks and go on past the instruction
//     (a NOP), whatever the processor model: refuse_fast_system_calls() below makes them the
//     invalid opcode a Pentium raises. Seen in 2.0.1. Test: HostileProgram (sysenter, syscall).
//  7. The processor model sets CPUID's family and model (5 and 4 for the Pentium), but not its
//     feature bits nor which instructions translate: CMOV and the other P6 instructions run on
//     the Pentium model too. Not worked around. Seen in 2.0.1.
//  8. Every store to RAM goes through the engine's slow path (its dirty-page tracking is a
//     stub, so each store looks for code to invalidate, allocating as it does): 100 to 170 ns a
//     store on this machine, the floor of an emulated frame. Seen in 2.0.1.
//  9. A code fetch adds CS's base and EIP without wrapping at 4 GiB (data accesses wrap): code
//     at offset F0000600h of a segment based at 10000000h is fetched from 1_00000600h.
//     ProtectedModeCpu maps everything a second time 4 GiB up, over the same host memory (the
//     emulator keys translations by host memory, so a write drops those made through either).
//     Seen in 2.0.1. Tests: HostileProgram (code_past_4_gib_wraps, code_past_4_gib_patched-
//     _between_two_calls).
// 10. IRETD at CPL 3 with VM set in the EFLAGS it pops enters virtual-8086 mode (a processor
//     ignores VM there). ProtectedModeCpu makes every IRET an exit of the code guard, does an
//     IRETD at CPL 3 in place as the processor would, and runs any other IRET once with VM
//     cleared in the image it pops. Seen in 2.0.1.
//     Test: HostileProgram (iretd_with_vm_set_stays_in_protected_mode).
#pragma once

#include <cstdint>
#include <span>
#include <string>

struct uc_struct;

namespace vpc {

// A processor engine in the mode given (Unicorn's UC_MODE_16 or UC_MODE_32) with the processor
// model the DOS build targets, a Pentium. Throws std::runtime_error when the engine refuses.
uc_struct* open_engine(int mode);

// Throws std::runtime_error naming what when the engine's result is not success.
void check_engine(int result, const char* what);

// Whether the instruction at bytes is IDIV with the most negative dividend in EDX:EAX (or
// DX:AX), which the engine divides on the host, where it traps (entry 2).
bool divides_on_the_host(std::span<const std::uint8_t> bytes, std::uint32_t eax, std::uint32_t edx,
                         bool operand32_default);

// Drops the engine's translations of [first, end), page by page (entry 3).
void drop_translations(uc_struct* uc, std::uint64_t first, std::uint64_t end);

// Entry 6: each SYSCALL or SYSENTER calls refused(), with EIP at the instruction.
void refuse_fast_system_calls(uc_struct* uc, void (*refused)(uc_struct*, void*), void* user);

}  // namespace vpc
