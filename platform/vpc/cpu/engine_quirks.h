// Where the processor emulator (Unicorn 2.1.1, built from Debian's unicorn-engine source by
// scripts/install-unicorn) departs from the processor, and what each engine does about it.
// Each entry says whether 2.1.1 still shows it (each was first seen in 2.0.1) and names the
// test that fails once the workaround goes while the fault is still there; a fault 2.1.1 no
// longer shows keeps its test, which now checks the emulator itself.
//
//  1. Gone in 2.1.1: a far JMP or CALL through a register (FF /3, FF /5, register operand) is
//     #UD at the instruction (2.0.1 aborted the host process translating it). Tests:
//     HostileRoms.FarJumpsAndCallsThroughARegisterAreInvalidOpcodes; DosProgramFault
//     (far_jump_through_a_register); HostileProgram (far_call_through_a_register_after_a_prefix).
//  2. Still there: IDIV of the most negative dividend is divided on the host, which traps
//     (SIGFPE) where the processor raises #DE. Both engines: EmulatorTrap ends the run; the
//     real-mode engine names the instruction its code hook saw last, which divides_on_the_host()
//     below tells from another abort; the protected-mode one the start of the block ("at or
//     after"). Tests: HostileRoms.DivisionsThatWouldTrapTheHostAreDivideErrors; DosProgramFault
//     (idiv_of_the_most_negative_dividend_by_minus_one).
//  3. Gone in 2.1.1: the code bitmap of a page the code writes to is freed by uc_close (2.0.1
//     freed it only where the page's translations were dropped, and a drop over several pages
//     at once left some). Test: RomVideoBios.RomsWritingToThePageTheyAreCalledFromLeaveNothing-
//     Behind (sanitizers), which no longer drops the translations before closing.
//  4. Still there without a memory hook: EIP after an access to memory not mapped is the start
//     of its translation block (with one, the instruction's, but read as linear after a data
//     access). EmulatorCpu has no memory hook: its own TLB refuses such an access before
//     it is made, where EIP is the instruction's offset. Tests: DosProgramFault
//     (read_outside_the_block, write_outside_the_block); HostileProgram (jump_past_the_base).
//  5. Still there: a write to a page mapped without write permission is stored before the
//     invalid-memory hook runs. RealModeCpu puts the bytes back (write-protected shadow RAM);
//     EmulatorCpu's TLB refuses the write before it is stored. Tests:
//     RomVideoBios.WritesOverProtectedCodeAreDroppedBeforeItRuns; DosProgramFault
//     (write_to_the_descriptor_table).
//  6. Still there: SYSCALL and SYSENTER call the engine's instruction hooks and go on past the
//     instruction (a NOP), whatever the processor model: refuse_fast_system_calls() below makes
//     them the invalid opcode a Pentium raises. Test: HostileProgram (sysenter, syscall).
//  7. Changed in 2.1.1: the Pentium model now refuses CMOV and FCMOV (#UD) as a Pentium does
//     (CPUID 1 EDX 008003BDh); it still runs SSE (MOVAPS). KVM runs the host's processor, which
//     has CMOV. Test: ProcessorModel.CmovIsThePentiumsInvalidOpcodeOnTheEmulatorAndTheHosts-
//     InstructionOnKvm; OnBothEngines (sse).
//  8. Gone in 2.1.1 without memory hooks: a store to RAM takes the emulator's fast path (1.4 ns;
//     2.0.1 looked for code to invalidate at each one, 60 to 170 ns). Any UC_HOOK_MEM_READ or
//     UC_HOOK_MEM_WRITE hook, whatever its range, puts every store back on the slow path
//     (about 22 ns): the engines add none. Benchmark: engine_floor/.
//  9. Half gone in 2.1.1: with the emulator's own TLB a code fetch wraps at 4 GiB, but the
//     address a fetch's TLB lookup is given is CS's base and EIP added without the wrap.
//     EmulatorCpu's TLB wraps it. Tests: HostileProgram (code_past_4_gib_wraps).
// 10. Still there: IRETD at CPL 3 with VM set in the EFLAGS it pops enters virtual-8086 mode (a
//     processor ignores VM there). EmulatorCpu makes every IRET an exit of the code guard,
//     does an IRETD at CPL 3 in place as the processor would, and runs any other IRET once with
//     VM cleared in the image it pops. Test: HostileProgram
//     (iretd_with_vm_set_stays_in_protected_mode).
// 11. New in 2.1.1: a store drops the translations made from what it overwrites only where the
//     memory is mapped with execute permission. The protected-mode code guard needs the
//     translator's fetches, which only memory without it shows: EmulatorCpu maps program
//     memory twice over the same host memory, without execute permission for the fetches and
//     with it 4 GiB up for the data accesses (its TLB leads each there). Test: HostileProgram
//     (own_code_patched_between_two_calls).
// 12. New in 2.1.1: a translation is watched for stores only at the linear page it was made
//     at, so code run through the 4 GiB wrap is not made again after a store to its page at
//     the address below. EmulatorCpu's TLB sends that page's stores to itself, which drops
//     the page's translations at the first. Test: HostileProgram
//     (code_past_4_gib_patched_between_two_calls).
// 13. New in 2.1.1: a run that ends in an error (a hook refusing a fetch, an access refused)
//     leaves it set until the next run, and every uc_mem_map_ptr meanwhile fails as out of
//     memory; so does one after a TLB refusal in the emulator's own lookups. EmulatorCpu
//     refuses nothing while its map changes (the emulator looks up what to drop there), and maps
//     only from a hook within a run or after a run that ended without an error, so nothing
//     reaches it. Tests: Adapters/EmulatedProgram (TESTCARD.EXE, whose DPMI calls map memory
//     from the interrupt hook).
// 14. New in 2.1.1: each engine leaks the 32-byte array of unmapped regions uc_init_engine
//     makes (g_array_new). platform/vpc/cpu/lsan.supp names that frame (g_array_new). Test: the
//     sanitized suite (.ci/run).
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

// Drops the engine's translations of [first, end), page by page: a drop of a range at once
// clears the emulator's whole code buffer (1 GiB, seconds of work where first touched).
void drop_translations(uc_struct* uc, std::uint64_t first, std::uint64_t end);

// Entry 6: each SYSCALL or SYSENTER calls refused(), with EIP at the instruction.
void refuse_fast_system_calls(uc_struct* uc, void (*refused)(uc_struct*, void*), void* user);

}  // namespace vpc
