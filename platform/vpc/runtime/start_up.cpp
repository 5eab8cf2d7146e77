// The runtime's start-up: reads the command line, boots the virtual PC, calls the program's
// entry point and hands its status to program exit, as a DOS runtime would.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>

#include "platform/runtime.h"
#include "platform/vpc/base/fault.h"
#include "platform/vpc/config/adapter_config.h"
#include "platform/vpc/config/profile.h"
#include "platform/vpc/front/front_end.h"
#include "platform/vpc/machine/virtual_pc.h"
#include "platform/vpc/runtime/options.h"
#include "platform/vpc/runtime/output_file.h"
#include "platform/vpc/runtime/process.h"
#include "platform/vpc/runtime/screenshot.h"

namespace {

constexpr int kUsageStatus = 2;
// A trace or screenshot that could not be written completely: the run's own status would
// look like success.
constexpr int kOutputFailedStatus = 4;

int run(const vpc::RuntimeOptions& options) {
  const std::string name(program_info.name);
  std::optional<vpc::AdapterConfig> adapter;
  try {
    adapter = vpc::load_adapter(options.adapter);
  } catch (const vpc::AdapterError& e) {
    std::cerr << name << ": " << e.what() << "\n";
    return kUsageStatus;
  }

  std::optional<vpc::OutputFile> trace;
  std::optional<vpc::OutputFile> screenshot;
  std::string error;
  if (options.trace && !(trace = vpc::OutputFile::open(*options.trace, stderr, true, error))) {
    std::cerr << name << ": --trace: cannot write " << *options.trace << ": " << error << "\n";
    return kUsageStatus;
  }
  if (options.screenshot &&
      !(screenshot = vpc::OutputFile::open(*options.screenshot, stdout, false, error))) {
    std::cerr << name << ": --screenshot: cannot write " << *options.screenshot << ": " << error
              << "\n";
    return kUsageStatus;
  }

  std::unique_ptr<vpc::FrontEnd> front_end;
  try {
    front_end = vpc::make_front_end(
        {options.display, !options.frames.has_value(), options.screenshot == "-"});
  } catch (const std::exception& e) {
    std::cerr << name << ": " << e.what() << "\n";
    return kUsageStatus;
  }

  std::string screenshot_error;
  bool screenshot_taken = false;
  std::unique_ptr<vpc::VirtualPC> machine;
  vpc::MachineOptions machine_options;
  machine_options.trace = vpc::Trace(trace ? trace->get() : nullptr);
  machine_options.trace_hardware = options.trace_hardware;
  machine_options.front_end = front_end.get();
  if (options.frames) {
    // At the poll after frame N the screen shows frame N; then the key goes in.
    machine_options.on_keyboard_poll = [&, frames = *options.frames](std::uint64_t poll) {
      if (poll != frames + 1) return;
      if (options.screenshot) {
        screenshot_taken = true;
        try {
          screenshot->begin_writing();
          vpc::write_png(screenshot->get(), *options.screenshot, machine->screen());
        } catch (const std::exception& e) {
          screenshot_error = e.what();
        }
      }
      machine->key_press(0x1C, 0x0D);  // Enter
    };
  }

  std::vector<std::string> arguments = options.program_arguments;
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);

  int status = 0;
  std::string fault;
  try {
    // A ROM video BIOS runs its init here, and may fault like the program.
    machine = std::make_unique<vpc::VirtualPC>(std::move(*adapter), std::move(machine_options));
    vpc::set_process_services(machine.get());
    machine->program_exit(program_main(static_cast<int>(arguments.size()), argv.data()));
  } catch (const vpc::ProgramEnded& ended) {
    status = ended.status;
  } catch (const vpc::Fault& e) {
    fault = "machine fault: " + std::string(e.what());
    status = vpc::kFaultExitStatus;
  } catch (const std::exception& e) {
    // A front-end that cannot go on (the terminal gone, a screen it cannot show).
    fault = e.what();
    status = vpc::kFaultExitStatus;
  }
  vpc::set_process_services(nullptr);
  // The front-end gives the terminal back before anything is printed.
  front_end.reset();
  if (!fault.empty()) std::cerr << name << ": " << fault << "\n";
  if (screenshot && !screenshot_taken) {
    screenshot->discard();
    std::cerr << name << ": no screenshot: the run ended before frame " << *options.frames
              << " was presented\n";
  } else if (screenshot) {
    if (const std::string reason = screenshot->finish();
        screenshot_error.empty() && !reason.empty()) {
      screenshot_error = "cannot write " + *options.screenshot + ": " + reason;
    }
    if (!screenshot_error.empty()) {
      screenshot->discard();
      std::cerr << name << ": --screenshot: " << screenshot_error << "\n";
      if (status != vpc::kFaultExitStatus) status = kOutputFailedStatus;
    }
  }
  if (trace) {
    if (const std::string reason = trace->finish(); !reason.empty()) {
      std::cerr << name << ": --trace: " << *options.trace
                << " is incomplete, a write failed: " << reason << "\n";
      if (status != vpc::kFaultExitStatus) status = kOutputFailedStatus;
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  vpc::RuntimeOptions options;
  try {
    options = vpc::parse_options(argc, argv, program_info);
    if (program_info.headless_by_default && !options.display_given) {
      options.display = vpc::DisplayKind::none;
    }
  } catch (const vpc::UsageError& e) {
    std::cerr << program_info.name << ": " << e.what() << "\n";
    return kUsageStatus;
  }
  if (options.help) {
    std::cout << vpc::usage(program_info);
    return 0;
  }
  return run(options);
}
