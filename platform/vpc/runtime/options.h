// The runtime's command line: its own options, consumed here, and the program's, passed on.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "platform/vpc/config/adapter_config.h"
#include "platform/vpc/front/front_end.h"

namespace vpc {

struct RuntimeOptions {
  std::string adapter = default_adapter_name();
  DisplayKind display = DisplayKind::automatic;
  bool display_given = false;
  TerminalPixels terminal_pixels = TerminalPixels::automatic;
  bool fullscreen = false;
  WindowScale scale = WindowScale::fit_4_3;
  std::optional<std::uint64_t> frames;
  std::optional<std::string> screenshot;
  std::optional<std::string> trace;  // "-" for standard error
  bool trace_hardware = false;       // a ROM video BIOS's port traffic too
  bool help = false;
  bool version = false;
  std::vector<std::string> program_arguments;  // the program's name, then its own options
};

// A bad option or value; what() is one line naming it.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// For a program that takes other words after the runtime's options (dosrun: the executable
// and its arguments): the index of the first argument that is neither a runtime option nor
// its value.
int leading_runtime_options(int argc, char** argv);

RuntimeOptions parse_options(int argc, char** argv, const platform::ProgramInfo& program);
std::string usage(const platform::ProgramInfo& program);
// "NAME VERSION" and what runs it, one line.
std::string version_line(const platform::ProgramInfo& program);

}  // namespace vpc
