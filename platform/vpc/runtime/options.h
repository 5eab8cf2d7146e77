// The runtime's command line: its own options, consumed here, and the program's, passed on.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime.h"
#include "platform/vpc/config/adapter_config.h"
#include "platform/vpc/front/front_end.h"
#include "platform/vpc/machine/dos_program.h"

namespace vpc {

struct RuntimeOptions {
  std::string adapter = default_adapter_name();
  DisplayKind display = DisplayKind::automatic;  // none for a program headless by default
  TerminalPixels terminal_pixels = TerminalPixels::automatic;
  bool fullscreen = false;
  WindowScale scale = WindowScale::fit_4_3;
  std::optional<std::uint64_t> frames;
  std::optional<std::string> screenshot;
  std::optional<std::string> trace;      // "-" for standard error
  bool trace_hardware = false;           // a ROM video BIOS's port traffic too
  CpuEngine cpu = CpuEngine::automatic;  // what runs a DOS program's code
  bool help = false;                     // -h or --help
  bool version = false;
  std::vector<std::string> program_arguments;  // the program's name, then its own options
  std::vector<std::string> operands;           // the words after the options, where taken
};

// A bad option or value; what() is one line naming it.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// operands: for a program that takes words after the options, what they are, as the usage line
// shows them (dosrun: "PROGRAM.EXE [arguments]"); the first word that is no option ends the
// options, and it and every word after it are operands. runs_dos_programs: the program takes
// --cpu. Throws UsageError.
RuntimeOptions parse_options(int argc, char** argv, const platform::ProgramInfo& program,
                             std::string_view operands = {}, bool runs_dos_programs = false);
// The --help text.
std::string usage(const platform::ProgramInfo& program, std::string_view operands = {},
                  bool runs_dos_programs = false);
// "NAME VERSION" and what runs it, one line.
std::string version_line(const platform::ProgramInfo& program);

}  // namespace vpc
