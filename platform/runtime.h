// What the runtime's start-up offers a program: the process's services, and the entry point
// it calls once the machine is ready. The runtime's own main owns the command line; a program
// names the options of its own (they reach program_main, the runtime's are consumed).
#pragma once

#include <span>
#include <string_view>

#include "platform/services.h"

namespace platform {

// The services of this process, ready before program_main is called.
Services& process_services();

struct ProgramOption {
  std::string_view name;         // "--size"
  std::string_view value_name;   // "WxH"; empty for a flag without a value
  std::string_view description;  // one line for --help
  // Checked by the runtime before the machine starts, so a bad value is a usage error like any
  // other; expected says what a good one looks like.
  bool (*valid)(std::string_view value) = nullptr;
  std::string_view expected = {};
};

struct ProgramInfo {
  std::string_view name;
  std::string_view summary;
  std::span<const ProgramOption> options;
  // A tool that shows nothing runs headless unless --display says otherwise.
  bool headless_by_default = false;
  // A tool that presents no frames takes no --frames or --screenshot.
  bool presents_frames = true;
};

}  // namespace platform

// Defined by each program: what it is and which options of its own it takes.
extern const platform::ProgramInfo program_info;

// Defined by each program; its result is the exit status. argv holds the program's name and
// its own options only.
int program_main(int argc, char** argv);
