// Two faults of Unicorn 2.0.1 that would end the whole process, caught while a run is on:
// IDIV of the most negative 64-bit dividend by -1, which it divides on the host (SIGFPE,
// where a processor raises a divide error), and a far CALL or JMP through a register (FF /3,
// FF /5 with a register operand, which a processor refuses with #UD), at which its code
// generator aborts (SIGABRT). Either signal jumps back to the run, which then ends with a Fault;
// the emulator is not run again.
#pragma once

#include <csetjmp>
#include <csignal>

namespace vpc {

enum class EmulatorTrapped { nothing = 0, division = SIGFPE, translation = SIGABRT };

// The signals go to the jump buffer while the object lives; run it around uc_emu_start only:
//   sigjmp_buf jump;
//   EmulatorTrap trap(jump);
//   if (const int signal = sigsetjmp(jump, 1)) { ... signal ... } else { uc_emu_start(...); }
class EmulatorTrap {
 public:
  explicit EmulatorTrap(sigjmp_buf& jump);
  ~EmulatorTrap();
  EmulatorTrap(const EmulatorTrap&) = delete;
  EmulatorTrap& operator=(const EmulatorTrap&) = delete;

 private:
  struct sigaction previous_fpe_ {};
  struct sigaction previous_abort_ {};
  sigjmp_buf* previous_jump_;
};

}  // namespace vpc
