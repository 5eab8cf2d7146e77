// The fault of the processor emulator that would end the whole process, caught while a run is
// on: IDIV of the most negative dividend by -1, which it divides on the host (SIGFPE, where a
// processor raises a divide error; engine quirk 2). The signal jumps back to the run, which
// then ends with a Fault; the emulator is not run again.
#pragma once

#include <csetjmp>
#include <csignal>

namespace vpc {

// The signal goes to the jump buffer while the object lives; run it around uc_emu_start only:
//   sigjmp_buf jump;
//   EmulatorTrap trap(jump);
//   if (sigsetjmp(jump, 1) != 0) { ... the division ... } else { uc_emu_start(...); }
class EmulatorTrap {
 public:
  explicit EmulatorTrap(sigjmp_buf& jump);
  ~EmulatorTrap();
  EmulatorTrap(const EmulatorTrap&) = delete;
  EmulatorTrap& operator=(const EmulatorTrap&) = delete;

 private:
  struct sigaction previous_fpe_ {};
  sigjmp_buf* previous_jump_;
};

}  // namespace vpc
