// Standard input, when it is a terminal, giving each key as it is pressed, without echo; the
// terminal put back as it was however the run ends (the destructor, a fatal signal) and
// around a suspend. One at a time in a process: the signal handlers share its state.
#pragma once

#include <string_view>

namespace vpc::front {

class RawInput {
 public:
  struct Options {
    // Keep the terminal's signal keys: Ctrl-C interrupts and Ctrl-Z suspends, as at the
    // shell. Off, they arrive as bytes, and the front-end calls suspend() itself.
    bool signal_keys = true;
    // Written to output once the mode is set, and again on each resume; leave before the
    // terminal is put back.
    std::string_view enter;
    std::string_view leave;
    int output = 1;  // standard output, or the terminal behind it where that is redirected
  };

  explicit RawInput(const Options& options);
  ~RawInput();
  RawInput(const RawInput&) = delete;
  RawInput& operator=(const RawInput&) = delete;

  // Whether standard input is a terminal whose mode was set.
  bool raw() const;
  // Puts the terminal back and stops the process, as Ctrl-Z does at the shell; when the
  // process is continued, sets the terminal up again.
  void suspend();
  // True once after each resume: what was drawn on the terminal is gone.
  bool take_resumed();
  // Puts the terminal back now, before the process ends by another way.
  void put_back();
};

}  // namespace vpc::front
