// dosrun: a 32-bit DOS executable run on the virtual PC, instruction by instruction, with the
// runtime's options before the executable and the program's arguments after it.
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "platform/vpc/dos/executable.h"
#include "platform/vpc/machine/dos_program.h"
#include "platform/vpc/runtime/options.h"
#include "platform/vpc/runtime/run_machine.h"

namespace {

constexpr platform::ProgramInfo kDosrun{
    "dosrun",
    "Runs a 32-bit DOS executable (an MZ stub and a COFF image) on the virtual PC; the\n"
    "arguments form its command tail. Exit status: the program's own; 2 for a bad option or\n"
    "an executable that cannot be loaded, 3 for a machine fault.",
    {}};

constexpr std::string_view kOperands = "PROGRAM.EXE [arguments]";

}  // namespace

int main(int argc, char** argv) {
  vpc::RuntimeOptions options;
  try {
    options = vpc::parse_options(argc, argv, kDosrun, kOperands, true);
  } catch (const vpc::UsageError& e) {
    std::cerr << "dosrun: " << e.what() << "\n";
    return vpc::kUsageStatus;
  }
  if (options.help) {
    std::cout << vpc::usage(kDosrun, kOperands, true);
    return 0;
  }
  if (options.version) {
    std::cout << vpc::version_line(kDosrun);
    return 0;
  }
  if (options.operands.empty()) {
    std::cerr << "dosrun: no executable given (see --help)\n";
    return vpc::kUsageStatus;
  }
  if (options.cpu == vpc::CpuEngine::kvm && !vpc::kvm_unusable_reason().empty()) {
    std::cerr << "dosrun: --cpu kvm: " << vpc::kvm_unusable_reason() << "\n";
    return vpc::kUsageStatus;
  }
  const std::string& path = options.operands.front();
  const std::vector<std::string> arguments(options.operands.begin() + 1, options.operands.end());
  // The file is read and checked before the machine starts: a bad one runs nothing.
  std::optional<vpc::DosExecutable> exe;
  std::string tail;
  try {
    exe = vpc::read_executable(path);
    tail = vpc::command_tail(exe->name, arguments);
  } catch (const vpc::ExecutableError& e) {
    std::cerr << "dosrun: " << e.what() << "\n";
    return vpc::kUsageStatus;
  }
  // The window names the program it shows, as the native programs' windows do.
  const std::string titled = std::filesystem::path(path).filename().string() + " (dosrun)";
  return vpc::run_machine(
      options, "dosrun",
      [&](vpc::VirtualPC& machine) {
        vpc::DosProgram program(machine, *exe, tail, {}, options.cpu);
        program.run();
      },
      titled);
}
