/*
 * Sends a SIGFPE to the jump buffer of the thread's innermost live object, which restores the
 * previous one when destroyed.
 */
#include "platform/vpc/cpu/emulator_trap.h"

namespace vpc {
namespace {

thread_local sigjmp_buf* active_jump = nullptr;

void on_trap(int signal) {
  if (active_jump != nullptr) siglongjmp(*active_jump, signal);
  // No run is armed on this thread, so the signal takes its default action.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

EmulatorTrap::EmulatorTrap(sigjmp_buf& jump) : previous_jump_(active_jump) {
  struct sigaction action {};
  action.sa_handler = &on_trap;
  sigemptyset(&action.sa_mask);
  sigaction(SIGFPE, &action, &previous_fpe_);
  active_jump = &jump;
}

EmulatorTrap::~EmulatorTrap() {
  active_jump = previous_jump_;
  sigaction(SIGFPE, &previous_fpe_, nullptr);
}

}  // namespace vpc
