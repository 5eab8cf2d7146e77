// How an emulated DOS program's run may end in a fuzz target: the program's exit, or a Fault
// (or an output failure) whose message names the executable. Anything else (another exception, a
// crash, a run that does not end) is a finding.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "platform/vpc/base/fault.h"
#include "platform/vpc/machine/dos_program.h"

namespace fuzzing {

[[noreturn]] inline void finding(const std::string& what) {
  std::fprintf(stderr, "FINDING: %s\n", what.c_str());
  std::abort();
}

inline void run_to_its_end(vpc::DosProgram& program, const std::string& name,
                           std::uint64_t budget) {
  try {
    program.run(budget);
  } catch (const vpc::ProgramEnded& ended) {
    if (ended.status < 0 || ended.status > 0xFF) {
      finding("exit status " + std::to_string(ended.status));
    }
  } catch (const vpc::Fault& fault) {
    const std::string message = fault.what();
    if (message.rfind(name + ": ", 0) != 0 || message.size() <= name.size() + 2) {
      finding("a fault that does not name the program: " + message);
    }
  } catch (const vpc::OutputFailed& failed) {
    const std::string message = failed.what();
    if (message.rfind(name + ": ", 0) != 0) {
      finding("an output failure that does not name the program: " + message);
    }
  } catch (const std::exception& e) {
    finding(std::string("unexpected exception: ") + e.what());
  }
}

// Where the programs' writes to standard output and standard error go.
inline vpc::DosOutput discarded_output() {
  static std::FILE* null = std::fopen("/dev/null", "w");
  return {null, null};
}

}  // namespace fuzzing
