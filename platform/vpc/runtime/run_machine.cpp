#include "platform/vpc/runtime/run_machine.h"

#include <unistd.h>

#include <csignal>
#include <iostream>
#include <memory>
#include <optional>

#include "platform/vpc/base/fault.h"
#include "platform/vpc/config/adapter_config.h"
#include "platform/vpc/front/front_end.h"
#include "platform/vpc/runtime/output_file.h"
#include "platform/vpc/runtime/screenshot.h"

namespace vpc {
namespace {

// What --frames presses once the frames are shown: Enter (scan code 1Ch, ASCII 0Dh).
constexpr std::uint8_t kEnterScanCode = 0x1C;
constexpr std::uint8_t kEnterAscii = 0x0D;
// What the programs end with on a key press.
constexpr int kKeyPressStatus = 1;

// One run, its steps in the order they happen: read the adapter, open the
// outputs, start the front-end, run the program on a new machine, finish the outputs. A step
// that fails before the machine starts ends the run with the usage status.
class Run {
 public:
  Run(const RuntimeOptions& options, const std::string& name,
      const std::function<void(VirtualPC&)>& program, const std::string& titled)
      : options_(options),
        name_(name),
        titled_(titled.empty() ? name : titled),
        program_(program) {}

  int operator()() {
    if (!read_adapter() || !open_outputs() || !start_front_end()) return kUsageStatus;
    int status = run_program();
    // The front-end gives the terminal back before anything is printed.
    front_end_.reset();
    if (!fault_.empty()) report(fault_);
    return finish_outputs(status);
  }

 private:
  void report(const std::string& message) const { std::cerr << name_ << ": " << message << "\n"; }

  bool read_adapter() {
    try {
      adapter_ = vpc::load_adapter(options_.adapter);
      return true;
    } catch (const AdapterError& e) {
      report(e.what());
      return false;
    }
  }

  bool open_outputs() {
    std::string error;
    if (options_.trace && !(trace_ = OutputFile::open(*options_.trace, stderr, true, error))) {
      report("--trace: cannot write " + *options_.trace + ": " + error);
      return false;
    }
    if (options_.screenshot == "-" && ::isatty(STDOUT_FILENO) == 1) {
      // A PNG's bytes would garble the terminal.
      report(
          "--screenshot -: standard output is a terminal; redirect it (> FILE.png) or give a "
          "file name");
      return false;
    }
    if (options_.screenshot &&
        !(screenshot_ = OutputFile::open(*options_.screenshot, stdout, false, error))) {
      report("--screenshot: cannot write " + *options_.screenshot + ": " + error);
      return false;
    }
    return true;
  }

  bool start_front_end() {
    try {
      front_end_ = make_front_end(
          {options_.display, !options_.frames.has_value(), options_.screenshot == "-",
           options_.terminal_pixels,
           WindowOptions{options_.fullscreen, options_.scale, titled_ + " - " + options_.adapter}});
      return true;
    } catch (const std::exception& e) {
      report(e.what());
      return false;
    }
  }

  MachineOptions machine_options() {
    MachineOptions machine_options;
    machine_options.trace = Trace(trace_ ? trace_->get() : nullptr);
    machine_options.trace_hardware = options_.trace_hardware;
    machine_options.front_end = front_end_.get();
    if (options_.frames) {
      // At the poll after frame N the screen shows frame N; then the key goes in.
      machine_options.on_keyboard_poll = [this, frames = *options_.frames](std::uint64_t poll) {
        if (poll != frames + 1) return;
        if (options_.screenshot) take_screenshot();
        machine_->press_ending_key(kEnterScanCode, kEnterAscii, kKeyPressStatus);
      };
    }
    return machine_options;
  }

  void take_screenshot() {
    screenshot_taken_ = true;
    try {
      screenshot_->begin_writing();
      write_png(screenshot_->get(), *options_.screenshot, machine_->screen());
    } catch (const std::exception& e) {
      screenshot_error_ = e.what();
    }
  }

  // The program's exit status, or the fault (or usage) status with fault_ saying why.
  int run_program() {
    int status = 0;
    try {
      // A ROM video BIOS runs its init here, and may fault like the program.
      machine_ = std::make_unique<VirtualPC>(std::move(*adapter_), machine_options());
      program_(*machine_);
    } catch (const ProgramEnded& ended) {
      status = ended.status;
    } catch (const AdapterError& e) {
      // A ROM that turns out, as it runs, to drive hardware the machine does not model.
      fault_ = e.what();
      status = kUsageStatus;
    } catch (const Fault& e) {
      fault_ = "machine fault: " + std::string(e.what());
      status = kFaultExitStatus;
    } catch (const OutputFailed& e) {
      fault_ = e.what();
      status = kOutputFailedStatus;
    } catch (const std::exception& e) {
      // A front-end that cannot go on (the terminal gone, a screen it cannot show).
      fault_ = e.what();
      status = kFaultExitStatus;
    }
    return status;
  }

  // Closes the outputs; a screenshot or trace not wholly written turns a status that would
  // look like success into the output-failed one.
  int finish_outputs(int status) {
    if (screenshot_ && !screenshot_taken_) {
      screenshot_->discard();
      report("no screenshot: the run ended before frame " + std::to_string(*options_.frames) +
             " was presented");
    } else if (screenshot_) {
      if (const std::string reason = screenshot_->finish();
          screenshot_error_.empty() && !reason.empty()) {
        screenshot_error_ = "cannot write " + *options_.screenshot + ": " + reason;
      }
      if (!screenshot_error_.empty()) {
        screenshot_->discard();
        report("--screenshot: " + screenshot_error_);
        if (status != kFaultExitStatus) status = kOutputFailedStatus;
      }
    }
    if (trace_) {
      if (const std::string reason = trace_->finish(); !reason.empty()) {
        report("--trace: " + *options_.trace + " is incomplete, a write failed: " + reason);
        if (status != kFaultExitStatus) status = kOutputFailedStatus;
      }
    }
    return status;
  }

  const RuntimeOptions& options_;
  const std::string name_;
  const std::string titled_;
  const std::function<void(VirtualPC&)>& program_;
  std::optional<AdapterConfig> adapter_;
  std::optional<OutputFile> trace_;
  std::optional<OutputFile> screenshot_;
  std::unique_ptr<FrontEnd> front_end_;
  std::unique_ptr<VirtualPC> machine_;
  std::string fault_;
  bool screenshot_taken_ = false;
  std::string screenshot_error_;
};

}  // namespace

int run_machine(const RuntimeOptions& options, const std::string& name,
                const std::function<void(VirtualPC&)>& program, const std::string& titled) {
  // A reader gone from a pipe is a failed write each output reports, not a signal that ends
  // the process without a word.
  std::signal(SIGPIPE, SIG_IGN);
  return Run(options, name, program, titled)();
}

}  // namespace vpc
