// One run of a program on a fresh virtual PC, as the runtime's options say: the adapter, the
// trace and screenshot files, the front-end, --frames; then the status, after every message.
#pragma once

#include <functional>
#include <string>

#include "platform/vpc/machine/virtual_pc.h"
#include "platform/vpc/runtime/options.h"

namespace vpc {

inline constexpr int kUsageStatus = 2;
// A trace or screenshot that could not be written completely: the run's own status would
// look like success.
inline constexpr int kOutputFailedStatus = 4;

// Builds the machine and calls program on it; program ends the run by the machine's
// program_exit (ProgramEnded) or a Fault. name begins every message; the window's title names
// the program as titled, or as name where that is empty.
int run_machine(const RuntimeOptions& options, const std::string& name,
                const std::function<void(VirtualPC&)>& program, const std::string& titled = {});

}  // namespace vpc
