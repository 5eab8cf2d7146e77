// How a run of the virtual PC ends other than by running on.
#pragma once

#include <stdexcept>

namespace vpc {

// Something real hardware would fault on: a reach outside mapped memory, or an access made
// while the host does not allow it. The run stops with the message; host memory is untouched.
class Fault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An output the program writes through the machine (its standard output or error) refused
// the bytes: a closed pipe at once, a full device once the program has ended. The run ends
// with the output-failed status and the message.
class OutputFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The program called the runtime's exit. Unwinds to the runtime's start-up.
struct ProgramEnded {
  int status;  // already AND FFh
};

// Exit status of a run that stopped on a fault; 1 is the program's own, 2 a usage error.
inline constexpr int kFaultExitStatus = 3;

}  // namespace vpc
