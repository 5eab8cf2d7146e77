// The runtime's start-up: reads the command line, boots the virtual PC, calls the program's
// entry point and hands its status to program exit, as a DOS runtime would.
#include <iostream>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "platform/vpc/runtime/options.h"
#include "platform/vpc/runtime/process.h"
#include "platform/vpc/runtime/run_machine.h"

int main(int argc, char** argv) {
  vpc::RuntimeOptions options;
  try {
    options = vpc::parse_options(argc, argv, program_info);
  } catch (const vpc::UsageError& e) {
    std::cerr << program_info.name << ": " << e.what() << "\n";
    return vpc::kUsageStatus;
  }
  if (options.help) {
    std::cout << vpc::usage(program_info);
    return 0;
  }
  if (options.version) {
    std::cout << vpc::version_line(program_info);
    return 0;
  }
  return vpc::run_machine(options, std::string(program_info.name), [&](vpc::VirtualPC& machine) {
    std::vector<std::string> arguments = options.program_arguments;
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    vpc::set_process_services(&machine);
    // The services go with the machine, whichever way the program ends.
    struct Unset {
      ~Unset() { vpc::set_process_services(nullptr); }
    } unset;
    machine.program_exit(program_main(static_cast<int>(arguments.size()), argv.data()));
  });
}
