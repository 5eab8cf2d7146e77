// Where the processor emulator (Unicorn 2.0.1, Debian's libunicorn2 2.0.1.post1) departs from
// the processor, and what each engine does about it. Each entry names the version it was seen
// in and the test that fails once the workaround goes while the fault is still there; when a
// newer engine passes that test without the workaround, the workaround can go.
//
//  1. A far JMP or CALL through a register (FF /3, FF /5, register operand) aborts the host
//     process in the code generator. Both engines: CodeGuard stops before such instructions;
//     EmulatorTrap turns any other abort into the end of the run. Seen in 2.0.1.
//     Tests: RomVideoBios.RomsThatHangFaultOrHaltStopWithAMessage ("far jump through a
//     register"), DosProgram.ProcessorExceptionsNameTheirInstruction (far_jump_through_register).
//  2. IDIV of the most negative dividend is divided on the host, which traps (SIGFPE) where the
//     processor raises #DE: divides_on_the_host() below, and EmulatorTrap. Seen in 2.0.1.
//     Tests: RomVideoBios.RomsThatHangFaultOrHaltStopWithAMessage ("host division"),
//     DosProgram.ProcessorExceptionsNameTheirInstruction (idiv_of_the_most_negative_dividend).
//  3. The code bitmap of a page the code writes to is freed only when the page's translations
//     are dropped, never by uc_close, and a drop over several pages at once leaves some:
//     drop_translations() below, page by page. Seen in 2.0.1.
//     Test: RomVideoBios.RomsWritingToThePageTheyAreCalledFromLeaveNothingBehind (sanitizers).
//  4. After a stop in a memory hook or a trapped division, EIP reads as the linear address, the
//     code segment's base added; without a memory hook EIP after an unmapped access is the
//     start of its translation block. ProtectedModeCpu keeps a memory hook so that EIP is the
//     instruction's, and corrects the linear reading. Seen in 2.0.1.
//     Tests: DosProgram.UnmappedAccessesNameTheInstruction.
//  5. A write to a page mapped without write permission is stored before the invalid-memory
//     hook runs: RealModeCpu puts the bytes back (write-protected shadow RAM). Seen in 2.0.1.
//     Test: RomVideoBios.WritesOverProtectedCodeAreDroppedBeforeItRuns.
//  6. SYSCALL and SYSENTER call the engine's instruction hooks and go on past the instruction
//     (a NOP), whatever the processor model: refuse_fast_system_calls() below makes them the
//     invalid opcode a Pentium raises. Seen in 2.0.1. Test: HostilePrograms (sysenter, syscall).
//  7. IRETD at CPL 3 with VM set in the popped EFLAGS enters virtual-8086 mode, where a
//     processor ignores VM below CPL 0: ProtectedModeCpu clears VM in the frame before such an
//     IRETD runs. Seen in 2.0.1. Test: HostilePrograms (iretd_into_virtual_8086).
//  8. The processor model sets CPUID's family and model, but not which instructions translate:
//     CMOV and the other P6 instructions run on a Pentium model too. The code guard makes the
//     ones a Pentium lacks invalid opcodes. Seen in 2.0.1. Test: HostilePrograms (cmov).
//  9. Every store to RAM goes through the engine's slow path (its dirty-page tracking is a
//     stub, so each store looks for code to invalidate, allocating as it does): about 100 to
//     170 ns a store on this machine, the floor of an emulated frame. Seen in 2.0.1.
//     Benchmark: engine_floor/store.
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
